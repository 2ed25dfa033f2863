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
    stop(sprintf("`%s` must be a whole number from %s to %d%s", name,
                 format(min, scientific = FALSE), .Machine$integer.max, not_value(value)), call. = FALSE)
  }
  as.integer(value)
}

# A share above 0 and at most 1 (an edge, a proportion); NA is out of range.
check_share <- function(value, name) {
  value <- check_number_or_na(value, name)
  if (!isTRUE(value > 0 && value <= 1)) {
    stop(sprintf("`%s` must be above 0 and at most 1, not %s", name, format(value)), call. = FALSE)
  }
  value
}

# ", not VALUE" for a single number, to end a message with what was given.
not_value <- function(value) {
  if ((is.numeric(value) || identical(value, NA)) && length(value) == 1L) paste(", not", format(value)) else ""
}

check_number_or_na <- function(value, name) {
  if (!is.numeric(value) && !identical(value, NA) || length(value) != 1L) {
    stop(sprintf("`%s` must be a single number", name), call. = FALSE)
  }
  as.double(value)
}

# Weights are populations: NA (or NaN) is no value, the point takes no part;
# 0 adds nothing. Negative and infinite weights have no meaning as a
# population and are refused rather than summed.
check_weights <- function(w, name = "w") {
  bad <- which(!is.na(w) & (w < 0 | is.infinite(w)))
  if (length(bad)) {
    stop(sprintf("`%s` must be finite and not negative (NA for no population), not %s",
                 name, format(w[[bad[[1]]]])), call. = FALSE)
  }
  w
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

# The text of --axis: "x" or "y" (any case), or a compass bearing in degrees
# (0 <= b < 360), given as a number or as text; a number is written with 17
# significant digits, which read back to the same double.
check_metrics_axis <- function(axis) {
  message <- '`axis` must be "x", "y" or a compass bearing in degrees from 0 to below 360'
  if (is.character(axis) && length(axis) == 1L && !is.na(axis)) {
    if (tolower(axis) %in% c("x", "y")) {
      return(tolower(axis))
    }
    bearing <- suppressWarnings(as.numeric(axis))
    if (is.na(bearing)) {
      stop(message, call. = FALSE)
    }
    axis <- bearing
  }
  if (!is.numeric(axis) || length(axis) != 1L || is.na(axis) || !(axis >= 0 && axis < 360)) {
    stop(message, call. = FALSE)
  }
  sprintf("%.17g", as.double(axis) + 0)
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

# NULL and "none" both mean no smoothing; anything else is the command
# line's "kind:W", checked by the library.
check_smoothing <- function(smooth) {
  if (is.null(smooth)) return("")
  smooth <- check_string(smooth, "smooth")
  if (smooth == "none") "" else smooth
}
