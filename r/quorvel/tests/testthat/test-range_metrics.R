# Each case: the arguments of range_metrics() and the same options of
# quorvel-metrics.
metrics_cases <- list(
  list(r = list(start_year = 1990), cli = c("--start-year", "1990")),
  list(r = list(start_year = 1990, burn_in = 5, smooth = "sma:3"),
       cli = c("--start-year", "1990", "--burn-in", "5", "--smooth", "sma:3")),
  list(r = list(threshold = 3, smooth = "exp:4", edge = 0.25, axis = "y", resolution = 0.7,
                quantiles = c(0.975, 0.01)),
       cli = c("--threshold", "3", "--smooth", "exp:4", "--edge", "0.25", "--axis", "y",
               "--resolution", "0.7", "--quantiles", "0.975,0.01")),
  # A compass bearing, as a number and as text.
  list(r = list(axis = 112.5, smooth = "sma:3", burn_in = 2),
       cli = c("--axis", "112.5", "--smooth", "sma:3", "--burn-in", "2")),
  list(r = list(axis = "0"), cli = c("--axis", "0")),
  # Names of shares below 1e-6 (q1em300, ...), exact and the tool's.
  list(r = list(quantiles = c(1e-300, 1.5e-70, 0.5)), cli = c("--quantiles", "1e-300,1.5e-70,0.5")),
  list(r = list(burn_in = 2, smooth = "median:5", compare = "BASELINE"),
       cli = c("--burn-in", "2", "--smooth", "median:5", "--compare", "BASELINE"))
)

test_that("range_metrics() equals quorvel-metrics bit for bit", {
  generated <- generated_mp("--patches", "500", "--years", "60", "--seed", "7")
  baseline <- generated_mp("--patches", "500", "--years", "60", "--seed", "8")
  files <- c(example_mp(), generated)
  for (case in metrics_cases) {
    r_args <- case$r
    cli <- case$cli
    if (identical(r_args$compare, "BASELINE")) {
      # Both models need the same years for a comparison.
      files <- c(generated, generated_mp("--patches", "200", "--years", "60", "--seed", "9"))
      r_args$compare <- baseline
      cli[cli == "BASELINE"] <- baseline
    }
    expected <- metrics_csv(files, cli)
    actual <- do.call(range_metrics, c(list(files), r_args))
    label <- paste(cli, collapse = " ")
    expect_identical(names(actual), names(expected), label = label)
    expect_identical(actual, expected, label = label)
  }
})

test_that("jobs give the same table in file order", {
  copy <- tempfile(fileext = ".mp")
  file.copy(example_mp(), copy)
  files <- c(example_mp(), copy, example_mp())
  one <- range_metrics(files, start_year = 1990, jobs = 1)
  expect_identical(range_metrics(files, start_year = 1990, jobs = 3), one)
  expect_identical(unique(one$file), unique(files))
  expect_identical(nrow(one), 120L)
})

test_that("a failing file is a warning naming it, and its rows are missing", {
  missing <- file.path(tempdir(), "no-such.mp")
  damaged <- write_text("Pop 1,0,0\nMigration\nPop. ALL\ny\ny\nPop. 1\n10\n")
  files <- c(missing, example_mp(), damaged)
  warnings <- character()
  table <- withCallingHandlers(
    range_metrics(files, jobs = 2),
    warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  expect_identical(warnings, c(
    sprintf('%s: cannot open MP file "%s": No such file or directory', missing, missing),
    sprintf('%s:7: file ends inside block 1 of 1 (header on line 6: "Pop. 1"): 1 of 2 values read', damaged)))
  expect_identical(unique(table$file), example_mp())
  expect_identical(nrow(table), 40L)
})

test_that("what the tool warns of beside a file's rows is a warning too", {
  plain <- write_text("Pop 1,0,0\nPop 2,2,0\nMigration\nPop. ALL\ny\ny\nPop. 1\n10\n0.0\nPop. 2\n0.0\n10\n")
  expect_warning(table <- range_metrics(plain),
                 sprintf("%s: no resolution line", plain), fixed = TRUE)
  expect_identical(table$shift_x_km, c(0, 2))
})

test_that("no file gives the columns without rows; a bad baseline is an error", {
  empty <- range_metrics(character())
  expect_identical(nrow(empty), 0L)
  expect_true(all(c("file", "year", "total_population", "mcp_area_km2") %in% names(empty)))
  none <- file.path(tempdir(), "none.mp")
  expect_error(range_metrics(example_mp(), compare = none),
               sprintf('baseline %s: cannot open MP file "%s"', none, none), fixed = TRUE)
})

test_that("arguments are checked with one-line messages", {
  cases <- list(
    list(list(files = 1), "`files` must be a character vector of paths"),
    list(list(burn_in = -1), "`burn_in` must be a whole number from 0"),
    list(list(threshold = 1.5), "`threshold` must be a whole number"),
    list(list(resolution = 0), "`resolution` must be above 0"),
    list(list(edge = 0), "`edge` must be above 0 and at most 1"),
    list(list(axis = "z"), '`axis` must be "x", "y" or a compass bearing in degrees from 0 to below 360'),
    list(list(axis = 400), '`axis` must be "x", "y" or a compass bearing in degrees from 0 to below 360'),
    list(list(axis = -1), '`axis` must be "x", "y" or a compass bearing in degrees from 0 to below 360'),
    list(list(axis = NaN), '`axis` must be "x", "y" or a compass bearing in degrees from 0 to below 360'),
    list(list(axis = "360"), '`axis` must be "x", "y" or a compass bearing in degrees from 0 to below 360'),
    list(list(axis = c(0, 90)), '`axis` must be "x", "y" or a compass bearing in degrees from 0 to below 360'),
    list(list(jobs = 0), "`jobs` must be a whole number from 1"),
    list(list(smooth = "sma"), 'smoothing "sma" lacks its window (sma:W)'),
    list(list(smooth = "box:3"), 'smoothing "box:3" is not sma:W, exp:W or median:W'),
    list(list(quantiles = "0.5"), "`quantiles` must be a numeric vector"),
    list(list(quantiles = c(0.5, 1)), "quantile 1 is not above 0 and below 1"),
    list(list(quantiles = c(0.5, NA)), "quantile nan is not above 0 and below 1"),
    list(list(quantiles = c(0.5, 0.5)), "quantile 0.5 is given twice")
  )
  for (case in cases) {
    args <- modifyList(list(files = example_mp()), case[[1]])
    expect_error(do.call(range_metrics, args), case[[2]], fixed = TRUE)
  }
})

# A small study in a folder: scenarios base and warm, replicates 1 to 3 of
# warm but only 1 and 2 of base (warm's 3 is compared with base's mean), and
# a file the label template does not match.
study_folder <- function() {
  root <- tempfile("study")
  for (path in c("base/rep1.mp", "base/rep2.mp", "warm/rep1.mp", "warm/rep2.mp", "warm/rep3.mp", "warm/odd.mp")) {
    dir.create(file.path(root, "runs", dirname(path)), recursive = TRUE, showWarnings = FALSE)
    file.copy(generated_mp("--patches", "30", "--years", "8", "--seed", as.character(sum(utf8ToInt(path)))),
              file.path(root, "runs", path))
  }
  file.path(root, "runs")
}

test_that("a folder with labels and a baseline scenario equals quorvel-metrics bit for bit", {
  runs <- study_folder()
  template <- "runs/{scenario}/rep{replicate}.mp"
  expected <- metrics_csv(runs, c("--label", template, "--baseline-scenario", "base", "--start-year", "2000"))
  actual <- suppressWarnings(range_metrics(runs, label = template, baseline_scenario = "base", start_year = 2000))
  expect_identical(actual, expected)
  expect_identical(unique(actual$baseline),
                   c("", file.path(runs, "base/rep1.mp"), file.path(runs, "base/rep2.mp"), "mean of 2"))
  expect_identical(attr(actual, "failures")$file, file.path(runs, "warm/odd.mp"))
  expect_identical(attr(actual, "failures")$reason,
                   sprintf('does not match the label template "%s"', template))
})

test_that("a study as a data frame, as a file and for quorvel-metrics give one table", {
  runs <- study_folder()
  frame <- data.frame(file = c("runs/base/rep1.mp", "runs/warm/rep1.mp", "runs/warm/none.mp"),
                      scenario = c("base", "warm", "warm"), replicate = c(1, 1, 2),
                      start_year = c(1990, 1990, NA), note = c("a, \"b\"", NA, "c"))
  study_csv <- file.path(dirname(runs), "study.csv")
  utils::write.csv(frame, study_csv, row.names = FALSE, na = "")
  expected <- metrics_csv(character(), c("--study", study_csv, "--baseline-scenario", "base"))
  from_file <- suppressWarnings(range_metrics(character(), study = study_csv, baseline_scenario = "base"))
  expect_identical(from_file, expected)
  # A data frame's paths are relative to the working directory.
  frame$file <- file.path(dirname(runs), frame$file)
  from_frame <- suppressWarnings(range_metrics(character(), study = frame, baseline_scenario = "base"))
  expect_identical(from_frame, expected)
  expect_identical(unique(from_frame$year), 1990:1997)
  expect_identical(unique(from_frame$note), c("a, \"b\"", ""))
  expect_identical(unique(from_frame$baseline), c("", file.path(dirname(runs), "runs/base/rep1.mp")))
  expect_identical(attr(from_frame, "failures")$file, file.path(dirname(runs), "runs/warm/none.mp"))
})

test_that("failures are data, strict makes the first an error, start years go per file", {
  missing <- file.path(tempdir(), "no-such.mp")
  files <- c(example_mp(), missing, example_mp())
  table <- suppressWarnings(range_metrics(files, start_year = c(1990, 0, 2000)))
  expect_identical(attr(table, "failures"),
                   data.frame(file = missing,
                              reason = sprintf('cannot open MP file "%s": No such file or directory', missing)))
  expect_identical(range(table$year), c(1990L, 2039L))
  expect_error(range_metrics(files, strict = TRUE),
               sprintf('%s: cannot open MP file "%s"', missing, missing), fixed = TRUE)
  expect_error(range_metrics(files, start_year = c(1, 2)), "`start_year` must be one number or one per file (3)",
               fixed = TRUE)
  expect_error(range_metrics(example_mp(), label = "{scenario}.mp", baseline_scenario = "base"),
               'no model has the baseline scenario "base"', fixed = TRUE)
  expect_error(range_metrics(character(), study = data.frame(path = "x.mp")), "has no column \"file\"",
               fixed = TRUE)
  expect_error(range_metrics(character(), study = data.frame(file = "x.mp", start_year = "1.5")),
               'study row 1: start_year "1.5" is not a whole number', fixed = TRUE)
})
