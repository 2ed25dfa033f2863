# Argument checks shared by the exported functions: each stops with a
# one-line message naming the argument.

check_string <- function(value, name) {
  if (!is.character(value) || length(value) != 1L || is.na(value)) {
    stop(sprintf("`%s` must be a single string", name), call. = FALSE)
  }
  value
}

# A whole number in R's integer range, returned as an integer.
check_whole <- function(value, name, min = -.Machine$integer.max) {
  if (!is.numeric(value) || length(value) != 1L || is.na(value) ||
      value != trunc(value) || value < min || value > .Machine$integer.max) {
    stop(sprintf("`%s` must be a whole number from %s to %d", name,
                 format(min, scientific = FALSE), .Machine$integer.max), call. = FALSE)
  }
  as.integer(value)
}

check_number <- function(value, name) {
  if (!is.numeric(value) || length(value) != 1L || is.na(value)) {
    stop(sprintf("`%s` must be a single number", name), call. = FALSE)
  }
  as.double(value)
}

check_axis <- function(axis) {
  axis <- tolower(check_string(axis, "axis"))
  if (!axis %in% c("x", "y")) {
    stop('`axis` must be "x" or "y"', call. = FALSE)
  }
  axis
}

# Numeric vectors of one length, as doubles.
check_coordinates <- function(...) {
  vectors <- list(...)
  for (name in names(vectors)) {
    if (!is.numeric(vectors[[name]])) {
      stop(sprintf("`%s` must be a numeric vector", name), call. = FALSE)
    }
  }
  lengths <- vapply(vectors, length, integer(1))
  if (any(lengths != lengths[[1]])) {
    stop(sprintf("%s must have the same length",
                 paste0("`", names(vectors), "`", collapse = ", ")), call. = FALSE)
  }
  lapply(vectors, as.double)
}
