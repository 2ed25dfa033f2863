# The calls of the repository's tests/bindings/cases.csv (copied here by
# r/prepare.sh), which the Python module's tests run as well: the same
# weights and arguments give the same outcome in both.

binding_cases <- function() {
  path <- test_path("binding-cases.csv")
  if (!file.exists(path)) stop("binding-cases.csv is missing: run r/prepare.sh", call. = FALSE)
  utils::read.csv(path, comment.char = "#", colClasses = "character", na.strings = character())
}

case_numbers <- function(text) {
  if (!nzchar(text)) return(numeric())
  # NaN, Inf and -Inf read as R writes them.
  items <- strsplit(text, " ", fixed = TRUE)[[1]]
  ifelse(items == "NA", NA_real_, suppressWarnings(as.numeric(items)))
}

case_value <- function(text) {
  if (text == "null") return(NULL)
  parts <- strsplit(text, "|", fixed = TRUE)[[1]]
  numbers <- suppressWarnings(as.numeric(parts))
  if (anyNA(numbers) && !all(parts[is.na(numbers)] %in% c("NA", "NaN"))) text else numbers
}

case_args <- function(text) {
  items <- strsplit(text, " ", fixed = TRUE)[[1]]
  args <- list()
  for (item in items) {
    at <- regexpr("=", item, fixed = TRUE)
    # [<- with NULL would drop the name: keep it as list(NULL).
    args[substr(item, 1, at - 1)] <- list(case_value(substr(item, at + 1, nchar(item))))
  }
  args
}

case_call <- function(case, args) {
  x <- case_numbers(case$x)
  y <- case_numbers(case$y)
  w <- case_numbers(case$w)
  switch(case$`function`,
    weighted_centroid = weighted_centroid(x, y, w),
    edge_centroid = do.call(edge_centroid, c(list(x, y, w), args)),
    weighted_quantile = do.call(weighted_quantile, c(list(x, w), args)),
    convex_hull = { corners <- convex_hull(x, y); c(x[corners], y[corners]) },
    mcp_area = mcp_area(x, y),
    range_metrics = do.call(range_metrics, c(list(example_mp()), args)),
    range_shifts = do.call(range_shifts, c(list(example_mp(), 1990), args)),
    read_mp = do.call(read_mp, c(list(example_mp()), args)),
    stop("no call for ", case$`function`)
  )
}

# One test per row, so that a row that fails does not hide the next.
cases <- binding_cases()
if (nrow(cases) == 0) stop("binding-cases.csv holds no call", call. = FALSE)
for (i in seq_len(nrow(cases))) {
  case <- cases[i, ]
  label <- paste0(case$`function`, ": ", case$case)
  test_that(label, {
    args <- case_args(case$args)
    switch(case$expect,
      error = expect_error(case_call(case, args), case$detail, fixed = TRUE, label = label),
      value = {
        result <- unname(case_call(case, args))
        expected <- case_numbers(case$detail)
        # NA and NaN are both "no value" here, as NaN is in Python.
        expect_identical(is.na(result), is.na(expected), label = label)
        expect_equal(result[!is.na(result)], expected[!is.na(expected)], tolerance = 1e-12, label = label)
      },
      same = expect_identical(case_call(case, args), case_call(case, case_args(case$detail)), label = label),
      columns = {
        names <- names(case_call(case, args))
        expect_identical(names[startsWith(names, "q")], strsplit(case$detail, " ", fixed = TRUE)[[1]],
                         label = label)
      },
      stop("unknown outcome ", case$expect)
    )
  })
}
