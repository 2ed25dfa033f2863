# model_summary() and study_summary(): the numbers of quorvel-metrics's
# --model-summary and --summary, and the statistics recomputed here with
# lm(), mean(), sd() and quantile().

# A summary file of quorvel-metrics, every number read exactly.
summary_csv <- function(path) {
  csv <- utils::read.csv(path, colClasses = "character", check.names = FALSE)
  text <- names(csv) %in% c("file", "scenario", "replicate", "baseline")
  csv[!text] <- lapply(csv[!text], quorvel:::exact_numbers_)
  csv
}

summary_files <- function() {
  c(example_mp(), generated_mp("--patches", "60", "--years", "40", "--seed", "3"),
    generated_mp("--patches", "80", "--years", "40", "--seed", "4"))
}

test_that("model_summary() and study_summary() equal quorvel-metrics bit for bit", {
  files <- summary_files()
  models <- tempfile(fileext = ".csv")
  study <- tempfile(fileext = ".csv")
  run_tool("quorvel-metrics", c("--start-year", "1990", "--burn-in", "4", "--quantiles", "0.1,0.9",
                                "--model-summary", models, "--summary", study, files))
  metrics <- range_metrics(files, start_year = 1990, burn_in = 4, quantiles = c(0.1, 0.9))
  expect_identical(model_summary(metrics), summary_csv(models))
  expect_identical(study_summary(metrics), summary_csv(study))
})

test_that("the summaries of a study labelled from its paths equal quorvel-metrics bit for bit", {
  # Scenario base with replicates 1 and 2, warm with 1 to 3: warm's 3 is
  # compared with the mean of base's models.
  runs <- file.path(tempfile(), "runs")
  for (model in c("base/rep1", "base/rep2", "warm/rep1", "warm/rep2", "warm/rep3")) {
    path <- file.path(runs, paste0(model, ".mp"))
    dir.create(dirname(path), recursive = TRUE, showWarnings = FALSE)
    drift <- if (startsWith(model, "warm")) "0.05,0.02" else "0,0"
    run_tool("quorvel-makemp", c("--patches", "40", "--years", "20", "--seed", substring(model, 9),
                                 "--drift", drift, "--noise", "0.05", "--output", path))
  }
  label <- "runs/{scenario}/rep{replicate}.mp"
  models <- tempfile(fileext = ".csv")
  study <- tempfile(fileext = ".csv")
  run_tool("quorvel-metrics", c("--start-year", "2000", "--label", label, "--baseline-scenario", "base",
                                "--model-summary", models, "--summary", study, "--output", "/dev/null", runs))
  metrics <- range_metrics(runs, start_year = 2000, label = label, baseline_scenario = "base")
  expect_identical(model_summary(metrics), summary_csv(models))
  expect_identical(study_summary(metrics), summary_csv(study))
  expect_identical(model_summary(metrics)$baseline[5], "mean of 2")
  summary <- study_summary(metrics)
  expect_identical(unique(paste(summary$scenario, summary$n_models)), c("base 2", "warm 3"))
})

test_that("rates are least-squares slopes and the study statistics R's own", {
  files <- summary_files()
  metrics <- range_metrics(files, start_year = 1990, burn_in = 4)
  models <- model_summary(metrics)
  for (i in seq_along(files)) {
    rows <- metrics[metrics$file == files[i] & metrics$year >= 1994, ]
    for (axis in c("x", "y")) {
      fit <- summary(lm(rows[[paste0("centroid_", axis, "_km")]] ~ rows$year))$coefficients
      expect_equal(models[[paste0("shift_rate_", axis, "_km_per_decade")]][i], 10 * fit[2, 1], tolerance = 1e-9)
      expect_equal(models[[paste0("shift_rate_", axis, "_km_per_decade_se")]][i], 10 * fit[2, 2],
                   tolerance = 1e-6)
    }
    q95 <- coef(lm(I(rows$q95_x_grid * rows$resolution_km) ~ rows$year))[2]
    expect_equal(models$q95_shift_rate_x_km_per_decade[i], 10 * unname(q95), tolerance = 1e-9)
    last <- rows[nrow(rows), ]
    expect_equal(models$net_shift_km[i], sqrt((last$centroid_x_km - rows$centroid_x_km[1])^2 +
                                                (last$centroid_y_km - rows$centroid_y_km[1])^2))
  }
  bearing <- atan2(models$shift_rate_x_km_per_decade, models$shift_rate_y_km_per_decade) * 180 / pi
  expect_equal(models$shift_bearing_deg, bearing %% 360)

  # Two scenarios, the first with two models: its years' statistics are
  # those of two values, the second's of one.
  scenario <- ifelse(metrics$file == files[3], "warm", "base")
  labelled <- cbind(metrics[1], scenario = scenario, metrics[-1])
  study <- study_summary(labelled)
  expect_identical(unique(study$scenario), c("base", "warm"))
  for (year in c(1990, 2000, 2029)) {
    values <- metrics$centroid_x_km[metrics$year == year & scenario == "base"]
    row <- study[study$scenario == "base" & study$year == year, ]
    expect_identical(row$n_models, 2)
    expect_equal(row$centroid_x_km_mean, mean(values))
    expect_equal(row$centroid_x_km_sd, sd(values))
    expect_identical(unname(c(row$centroid_x_km_q05, row$centroid_x_km_q50, row$centroid_x_km_q95)),
                     unname(quantile(values, c(0.05, 0.5, 0.95))))
    warm <- study[study$scenario == "warm" & study$year == year, ]
    expect_identical(warm$centroid_x_km_sd, NA_real_)
  }
  # Years before the reference year have no shift: NA, not 0.
  expect_true(all(is.na(study$shift_x_km_mean[study$year < 1994])))
  # The labels are carried into the per-model rows.
  expect_identical(model_summary(labelled)$scenario, c("base", "base", "warm"))
})

test_that("a table that is not one of range_metrics() is refused", {
  metrics <- range_metrics(example_mp())
  expect_error(model_summary(list(file = "a")), "`metrics` must be a data frame")
  expect_error(study_summary(metrics[-2]), "`metrics` must have the columns `file` and, after it, `year`")
  metrics$total_population <- as.character(metrics$total_population)
  expect_error(model_summary(metrics), "column `total_population` after `year` is not numeric")
})
