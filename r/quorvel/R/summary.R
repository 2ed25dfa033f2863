#' Per-model summary of a metrics table
#'
#' One row per model of a table that [range_metrics()] returns (with or
#' without label columns such as `scenario`): how far and how fast its range
#' moved. The same numbers, bit for bit, as the command-line tool's
#' `--model-summary`, computed by the same C++ code.
#'
#' A model is a run of rows with the same `file` and labels and rising
#' years. Its columns: `file` and the labels, `years` (rows), `reference_year`,
#' `first_year` and `last_year` with a population above 0, `extinct_year`
#' (the first year from which no population remains; `NA` if one remains
#' in the last year), `shift_rate_x_km_per_decade` and
#' `shift_rate_y_km_per_decade` (ordinary least squares slope of
#' `centroid_x_km` and `centroid_y_km` over the years from the reference
#' year on that have a centroid, times 10) with their standard errors
#' (`*_se`), `shift_speed_km_per_decade` (length of the rate vector),
#' `shift_bearing_deg` (its compass bearing: 0 towards larger y, 90 towards
#' larger x; `NA` for a speed of 0), `net_shift_km` (distance of the
#' centroid from the reference year to the last year with a centroid),
#' `mcp_area_change_pct` (change of `mcp_area_km2` between the same two
#' years, percent), and for each quantile column of the table
#' (`q05_x_grid`, ...) the rate of that quantile in km (grid units times
#' `resolution_km`) per decade with its standard error
#' (`q05_shift_rate_x_km_per_decade`, `..._se`). With fewer than three
#' years with a value from the reference year on, rates are `NA`; so are
#' the net shift and the area change when the reference year has no
#' centroid.
#'
#' @param metrics A data frame as [range_metrics()] returns it: `file`,
#'   any label columns, `year`, then the metric columns.
#' @return A data frame, one row per model, in the table's order.
#' @seealso [study_summary()] for the mean and spread per scenario and year.
#' @examples
#' example <- system.file("extdata", "example.mp", package = "quorvel")
#' metrics <- range_metrics(example, start_year = 1990, burn_in = 5)
#' model_summary(metrics)[, c("shift_rate_x_km_per_decade", "shift_bearing_deg", "net_shift_km")]
#' @export
model_summary <- function(metrics) {
  summary_frame(do.call(model_summary_, summary_input(metrics)))
}

#' Per-scenario summary by year of a metrics table
#'
#' One row per scenario and year of a table that [range_metrics()] returns:
#' how many models have the year, and the mean, spread and quantiles of
#' every metric over them. Models are grouped by the `scenario` column when
#' the table has one, else all are one group (and the result has no
#' `scenario` column). The same numbers, bit for bit, as the command-line
#' tool's `--summary`, computed by the same C++ code.
#'
#' Columns: `scenario` (when grouped), `year`, `n_models` (models with a
#' row for that year), then for every metric column `M` of the table
#' `M_mean`, `M_sd` (standard deviation with n - 1), `M_q05`, `M_q50` and
#' `M_q95` (the quantiles of [stats::quantile()]'s default, type 7). Each
#' metric's statistics are over the models whose value is not `NA` in that
#' year: a missing value is neither zero nor a reason to drop the model from
#' the other columns. No value gives `NA`; one value gives `NA` for `M_sd`.
#' Files that failed have no rows in the table and so count nowhere.
#' Scenarios come in the order they first appear, years ascending.
#'
#' @inheritParams model_summary
#' @return A data frame, one row per scenario and year.
#' @seealso [model_summary()] for the rate of shift of each model.
#' @examples
#' example <- system.file("extdata", "example.mp", package = "quorvel")
#' metrics <- range_metrics(c(example, example), start_year = 1990, burn_in = 5)
#' study_summary(metrics)[1:3, c("year", "n_models", "centroid_x_km_mean", "centroid_x_km_q95")]
#'
#' # A study: scenarios and replicates from the paths, here two scenarios
#' # of one replicate each, copies of the example model.
#' runs <- file.path(tempfile(), "runs")
#' for (scenario in c("base", "warm")) {
#'   dir.create(file.path(runs, scenario), recursive = TRUE)
#'   file.copy(example, file.path(runs, scenario, "rep1.mp"))
#' }
#' study <- range_metrics(runs, start_year = 1990, burn_in = 5,
#'                        label = "runs/{scenario}/rep{replicate}.mp", baseline_scenario = "base")
#' model_summary(study)[, c("scenario", "replicate", "baseline", "shift_rate_x_km_per_decade")]
#' by_year <- study_summary(study)
#' by_year[by_year$year == 2029, c("scenario", "n_models", "shift_x_km_mean", "baseline_diff_x_km_mean")]
#' @export
study_summary <- function(metrics) {
  summary_frame(do.call(study_summary_, summary_input(metrics)))
}

# The arguments of the C++ summaries from a metrics table: the label
# columns are those between `file` and `year`, the metrics those after it.
summary_input <- function(metrics) {
  if (!is.data.frame(metrics)) {
    stop("`metrics` must be a data frame as range_metrics() returns it", call. = FALSE)
  }
  names <- names(metrics)
  file_at <- match("file", names)
  year_at <- match("year", names)
  if (is.na(file_at) || is.na(year_at) || year_at < file_at) {
    stop("`metrics` must have the columns `file` and, after it, `year`", call. = FALSE)
  }
  labels <- metrics[seq_len(year_at - file_at - 1L) + file_at]
  columns <- metrics[-seq_len(year_at)]
  not_numeric <- !vapply(columns, is.numeric, logical(1))
  if (any(not_numeric)) {
    stop(sprintf("`metrics` column `%s` after `year` is not numeric", names(columns)[not_numeric][1]),
         call. = FALSE)
  }
  if (anyNA(metrics$year) || any(metrics$year != trunc(metrics$year))) {
    stop("`metrics$year` must hold whole numbers", call. = FALSE)
  }
  list(as.character(metrics$file), lapply(labels, as.character), as.integer(metrics$year),
       lapply(columns, as.double))
}

summary_frame <- function(table) {
  result <- c(table$text, table$numbers)
  rows <- if (length(result) > 0) length(result[[1]]) else 0L
  structure(result, class = "data.frame", row.names = .set_row_names(rows))
}
