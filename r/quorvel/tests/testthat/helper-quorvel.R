example_mp <- function() system.file("extdata", "example.mp", package = "quorvel")

write_text <- function(text, ext = ".mp") {
  path <- tempfile(fileext = ext)
  writeLines(text, path, sep = "")
  path
}

# A command-line tool of the CMake build, found through QUORVEL_BIN_DIR
# (.ci/run sets it); the comparisons with the tools skip without it.
quorvel_tool <- function(name) {
  dir <- Sys.getenv("QUORVEL_BIN_DIR")
  if (!nzchar(dir)) {
    skip(paste("QUORVEL_BIN_DIR is not set: set it to the CMake build folder (build/release)",
               "to compare with the command-line tools"))
  }
  path <- file.path(dir, name)
  if (!file.exists(path)) stop("QUORVEL_BIN_DIR=", dir, " holds no ", name, call. = FALSE)
  normalizePath(path)
}

# Standard output of a tool run that must succeed.
run_tool <- function(name, args) {
  out <- suppressWarnings(system2(quorvel_tool(name), shQuote(args), stdout = TRUE, stderr = FALSE))
  status <- attr(out, "status")
  if (!is.null(status)) stop(name, " ", paste(args, collapse = " "), " exited with ", status, call. = FALSE)
  out
}

# A generated model (quorvel-makemp), made once per test run.
generated_mp <- local({
  made <- list()
  function(...) {
    args <- c(...)
    key <- paste(args, collapse = " ")
    if (is.null(made[[key]])) {
      path <- tempfile(fileext = ".mp")
      run_tool("quorvel-makemp", c(args, "--output", path))
      made[[key]] <<- path
    }
    made[[key]]
  }
})

# The table quorvel-metrics writes, every number read exactly (R's own
# conversion can be one unit in the last place off for 17 digits), the text
# columns before "year" as text, and the failures it writes (--failures)
# as the attribute "failures".
metrics_csv <- function(files, args = character()) {
  failures_file <- tempfile(fileext = ".csv")
  on.exit(unlink(failures_file))
  out <- suppressWarnings(system2(quorvel_tool("quorvel-metrics"),
                                  shQuote(c(args, "--failures", failures_file, files)),
                                  stdout = TRUE, stderr = FALSE))
  csv <- utils::read.csv(text = out, colClasses = "character", check.names = FALSE, na.strings = character())
  year <- match("year", names(csv))
  numbers <- lapply(csv[-seq_len(year)], quorvel:::exact_numbers_)
  # range_metrics() gives the whole-number columns as integers.
  for (name in intersect(c("reference_year", "occupied_patches"), names(numbers))) {
    numbers[[name]] <- as.integer(numbers[[name]])
  }
  table <- data.frame(c(as.list(csv[seq_len(year - 1L)]), list(year = as.integer(csv$year)), numbers),
                      check.names = FALSE, stringsAsFactors = FALSE)
  failures <- utils::read.csv(failures_file, colClasses = "character", na.strings = character())
  attr(table, "failures") <- failures
  table
}
