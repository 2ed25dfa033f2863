#' Range metrics of many MP files
#'
#' Computes the table that the command-line tool `quorvel-metrics` writes:
#' one row per file and year, one column per metric, with the same column
#' names and, bit for bit, the same values. The columns after `file` and
#' `year` come from the library, so this page describes them only in short:
#' total population, occupied patches, weighted centroid (grid units and
#' km), unweighted mean location, the shift from the reference year and
#' from the year before (km), the low and high edge centroids, the minimum
#' convex polygon area, the occupied extent (`min_x_grid`, ...), the
#' weighted median (`median_x_grid`, `median_y_grid`), the weighted
#' quantiles along `axis` with their shifts (`q05_x_grid`,
#' `q05_shift_x_km`, `q05_yearly_shift_x_km_per_year`, ...; see
#' [weighted_quantile()] for the rule), and with `compare` the differences
#' and proportional shifts against the baseline. See the column table of the
#' repository's docs/metrics-columns.md for each.
#'
#' Files are analysed `jobs` at a time on threads of their own; rows come in
#' the order of `files` whatever the number of jobs. A file that fails
#' (missing, damaged, no years, a burn-in beyond its years, other years than
#' the baseline) gives a warning naming it and the reason, as the
#' command-line tool's message does, and its rows are missing; the other
#' files are analysed all the same. What the tool warns of beside a file's
#' rows (no resolution line, a reference year without population) is a
#' warning as well. A baseline that cannot be read is an
#' error. An interrupt (Ctrl-C) stops the run.
#'
#' @param files Paths of MP files, plain or gzip-compressed (`.gz`).
#' @param start_year Calendar year of every file's first population value.
#' @param burn_in Position of the reference year in each file's years:
#'   shifts are measured from year `start_year + burn_in` on, earlier years
#'   have `NA` shifts.
#' @param threshold Patch cleaning: keep only patches holding a non-zero
#'   population in `threshold` adjacent years; 0 keeps every patch.
#' @param resolution Kilometres per grid unit for every file and the
#'   baseline; `NULL` takes each file's own.
#' @param smooth `NULL`, or the smoothing of both shift series as the
#'   command line gives it: `"sma:3"` (moving average over 3 years),
#'   `"exp:5"` (exponential smoothing with factor 2/(5+1)), `"median:3"`
#'   (moving median). Years a window drops have `NA` shifts.
#' @param edge Share of each year's population at each end of `axis` whose
#'   weighted centroid is the low and the high edge; above 0, at most 1.
#' @param axis `"x"` or `"y"`: the axis along which patches are ordered for
#'   the edges and the quantiles.
#' @param quantiles Shares, each above 0 and below 1 and none twice, whose
#'   weighted quantile along `axis` gets columns named from its digits
#'   (0.05 `q05`, 0.5 `q50`, 0.975 `q975`): the quantile in grid units, its
#'   shift from the reference year and from the year before in km (later
#'   minus earlier, smoothed as `smooth` smooths the centroid's shifts).
#' @param compare `NULL`, or the MP file of a baseline model, read with the
#'   same start year, cleaning and resolution; it must have the same years
#'   as each file.
#' @param jobs Number of files analysed at once.
#' @param value Which number of each population line the metrics use:
#'   `"mean"` (the first, the mean over the model's runs or the only number),
#'   `"min"` (the third, the minimum over the runs) or `"max"` (the fourth,
#'   the maximum), as `--value` of quorvel-metrics. A file whose lines lack
#'   that number fails, naming the line.
#' @return A data frame with the columns `file` (as given), `year`, and the
#'   metrics (doubles); `NA` where a value does not exist (a year without
#'   population, before the reference year, or dropped by smoothing).
#' @examples
#' example <- system.file("extdata", "example.mp", package = "quorvel")
#' metrics <- range_metrics(example, start_year = 1990, burn_in = 5)
#' metrics[6:8, c("year", "centroid_x_km", "shift_x_km", "mcp_area_km2")]
#' metrics[6:8, c("year", "q05_x_grid", "median_x_grid", "q95_x_grid", "q95_shift_x_km")]
#' @export
range_metrics <- function(files, start_year = 0, burn_in = 0, threshold = 0, resolution = NULL,
                          smooth = NULL, edge = 0.1, axis = "x", quantiles = c(0.05, 0.5, 0.95),
                          compare = NULL, jobs = 1, value = "mean") {
  if (!is.character(files) || anyNA(files)) {
    stop("`files` must be a character vector of paths", call. = FALSE)
  }
  if (!is.null(resolution)) {
    resolution <- check_number(resolution, "resolution")
    if (!is.finite(resolution) || resolution <= 0) {
      stop("`resolution` must be above 0", call. = FALSE)
    }
  }
  if (!is.numeric(quantiles)) {
    stop("`quantiles` must be a numeric vector", call. = FALSE)
  }
  value <- check_string(value, "value")
  if (!value %in% c("mean", "min", "max")) {
    stop('`value` must be "mean", "min" or "max"', call. = FALSE)
  }
  edge <- check_number(edge, "edge")
  if (!(edge > 0 && edge <= 1)) {
    stop("`edge` must be above 0 and at most 1", call. = FALSE)
  }
  table <- range_metrics_(
    path.expand(files),
    check_whole(start_year, "start_year"),
    check_whole(burn_in, "burn_in", min = 0),
    check_whole(threshold, "threshold", min = 0),
    if (is.null(resolution)) NaN else resolution,
    if (is.null(smooth)) "" else check_string(smooth, "smooth"),
    edge,
    check_axis(axis),
    as.double(quantiles),
    if (is.null(compare)) "" else path.expand(check_string(compare, "compare")),
    check_whole(jobs, "jobs", min = 1),
    value
  )
  for (message in table$messages) {
    warning(message, call. = FALSE)
  }
  result <- c(list(file = files[table$file], year = table$year), table$columns)
  structure(result, class = "data.frame", row.names = .set_row_names(length(table$year)))
}
