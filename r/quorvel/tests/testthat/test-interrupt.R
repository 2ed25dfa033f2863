# The output lines of `script` run with `args` in a second R session that
# gets SIGINT after `after` seconds and is killed `grace` seconds later.
interrupted_output <- function(script, args, after, grace) {
  rscript <- file.path(R.home("bin"), "Rscript")
  # Job control, so that the background session does not ignore SIGINT.
  shell <- paste(
    sprintf("set -m; %s & pid=$!;", paste(shQuote(c(rscript, script, args)), collapse = " ")),
    sprintf("sleep %d; kill -INT $pid;", after),
    sprintf("( sleep %d; kill -KILL $pid ) >/dev/null 2>&1 & guard=$!;", grace),
    "wait $pid; kill $guard 2>/dev/null; true")
  out <- system2("bash", c("-c", shQuote(shell)), stdout = TRUE, stderr = FALSE,
                 env = paste0("R_LIBS=", shQuote(paste(.libPaths(), collapse = ":"))))
  trimws(out)
}

# Ctrl-C during a long call: a second R session analyses a large model 40
# times in one call, which takes many seconds, and gets SIGINT after two.
# The interrupt must end the call as an R interrupt that the session
# catches, long before the call could have finished (the session is killed
# after eight seconds otherwise), and the session must go on.
test_that("an interrupt stops a long call and the session goes on", {
  skip_on_os("windows")
  big <- generated_mp("--patches", "20000", "--years", "400")
  script <- tempfile(fileext = ".R")
  writeLines(c(
    "library(quorvel)",
    "args <- commandArgs(TRUE)",
    "cat('reading\\n')",
    "result <- tryCatch({",
    "  range_metrics(rep(args[1], 40), jobs = as.integer(args[2]))",
    "  'finished'",
    "}, interrupt = function(e) 'interrupted')",
    "cat(result, '\\n')",
    "cat(nrow(read_mp(system.file('extdata', 'example.mp', package = 'quorvel'))$patches), '\\n')"
  ), script)
  for (jobs in c("1", "2")) {
    expect_identical(interrupted_output(script, c(big, jobs), after = 2, grace = 8),
                     c("reading", "interrupted", "300"), label = paste("jobs", jobs))
  }
})

# The same for a long moving average: 2 patches x 300,000 years at
# fractional coordinates, whose windows of 150,001 years are summed afresh
# (range_shifts alone takes about ten seconds), after a read of under one.
test_that("an interrupt stops a long smoothing", {
  skip_on_os("windows")
  long <- generated_mp("--patches", "2", "--years", "300000", "--seed", "4")
  script <- tempfile(fileext = ".R")
  writeLines(c(
    "library(quorvel)",
    "args <- commandArgs(TRUE)",
    "cat('smoothing\\n')",
    "result <- tryCatch({",
    "  if (args[2] == 'shifts') range_shifts(args[1], 0, smooth = 'sma', window = 150001)",
    "  else range_metrics(args[1], smooth = 'sma:150001')",
    "  'finished'",
    "}, interrupt = function(e) 'interrupted')",
    "cat(result, '\\n')"
  ), script)
  for (call in c("shifts", "metrics")) {
    expect_identical(interrupted_output(script, c(long, call), after = 3, grace = 5),
                     c("smoothing", "interrupted"), label = call)
  }
})
