#' Range metrics of many MP files
#'
#' Computes the table that the command-line tool `quorvel-metrics` writes:
#' one row per file and year, one column per metric, with the same column
#' names and, bit for bit, the same values. Every column is defined in the
#' section Columns below; the quantile rule is that of [weighted_quantile()].
#' A shift is the later position minus the earlier one, so a range moving
#' towards larger x has positive `shift_x_km` (the opposite sign of
#' [range_shifts()], which gives the `Quorvel` report's).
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
#' A study: `label` names parts of each path as text columns after `file`,
#' `study` lists models with their scenario, replicate, start year,
#' baseline and any other columns, and `baseline_scenario` compares each
#' model with the model of that scenario of the same replicate (else with
#' the per-year mean of that scenario's centroids; column `baseline` names
#' which). The files that failed and why are the data frame
#' `attr(x, "failures")` (columns `file` and `reason`) besides the
#' warnings; `strict = TRUE` makes the first failure an error instead. The
#' rules are those of `quorvel-metrics --label`, `--study`,
#' `--baseline-scenario` and `--strict` (see the repository's
#' docs/metrics.md), and so are the tables.
#'
#' @param files Paths of MP files, plain or gzip-compressed (`.gz`), or of
#'   folders, which stand for every file under them ending in `.mp` or
#'   `.mp.gz` (in byte order of the path). May be empty with `study`.
#' @param start_year Calendar year of every file's first population value,
#'   or one per entry of `files`.
#' @param burn_in Position of the reference year in each file's years:
#'   shifts are measured from year `start_year + burn_in` on, earlier years
#'   have `NA` shifts.
#' @param threshold Patch cleaning: keep only patches holding a non-zero
#'   population in `threshold` adjacent years; 0 keeps every patch.
#' @param resolution Kilometres per grid unit for every file and the
#'   baseline; `NULL` takes each file's own.
#' @param smooth `NULL` or `"none"` (no smoothing), or the smoothing of both shift series as the
#'   command line gives it: `"sma:3"` (moving average over 3 years),
#'   `"exp:5"` (exponential smoothing with factor 2/(5+1)), `"median:3"`
#'   (moving median). Years a window drops have `NA` shifts.
#' @param edge Share of each year's population at each end of `axis` whose
#'   weighted centroid is the low and the high edge; above 0, at most 1.
#' @param axis `"x"` or `"y"`: the axis along which patches are ordered for
#'   the edges and the quantiles; or a compass bearing in degrees, `0 <= axis
#'   < 360` (a number such as `45`, or text such as `"45"`; 0 is towards
#'   larger y, 90 towards larger x): patches are then ordered by their
#'   position `x sin(axis) + y cos(axis)`, the quantile columns are named
#'   with `along` (`q05_along_grid`, ...), and four columns come last:
#'   `edge_low_along_grid` and `edge_high_along_grid` (the edge centroids'
#'   positions along the bearing) and `shift_along_km` and
#'   `yearly_shift_along_km_per_year` (the centroid's shifts along it,
#'   positive towards it). `axis = 0` gives the values of `axis = "y"`, and
#'   `axis = 90` those of `axis = "x"`.
#' @param quantiles Shares, each above 0 and below 1 and none twice, whose
#'   weighted quantile along `axis` gets columns named from its digits
#'   (0.05 `q05`, 0.5 `q50`, 0.975 `q975`): the quantile in grid units, its
#'   shift from the reference year and from the year before in km (later
#'   minus earlier, smoothed as `smooth` smooths the centroid's shifts).
#' @param compare `NULL`, or the MP file of a baseline model, read with the
#'   same start year, cleaning and resolution; it must have the same years
#'   as each file.
#' @param jobs Number of files analysed at once; `NULL` for one per core.
#' @param study `NULL`, a CSV study file's path, or a data frame with a
#'   column `file` and optionally `scenario`, `replicate`, `start_year` (a
#'   model's own start year) and `baseline` (a model it is compared with);
#'   every other column is carried into the table as text after `file`.
#'   Paths of a study file are relative to its folder. Its models come after
#'   `files`.
#' @param label `NULL`, or a template of the paths such as
#'   `"runs/{scenario}/rep{replicate}.mp"`: each `{name}` stands for one or
#'   more characters other than `/` and becomes a text column; the template
#'   matches the whole path or its end after a `/`, with a `.gz` ending
#'   allowed. A path that does not match fails.
#' @param baseline_scenario `NULL`, or the scenario whose models the others
#'   are compared with (needs a `scenario` label).
#' @param strict `TRUE` stops at the first file that fails, with an error.
#' @param value Which number of each population line the metrics use:
#'   `"mean"` (the first, the mean over the model's runs or the only number),
#'   `"min"` (the third, the minimum over the runs) or `"max"` (the fourth,
#'   the maximum), as `--value` of quorvel-metrics. A file whose lines lack
#'   that number fails, naming the line.
#' @return A data frame with the columns `file` (as given), the label
#'   columns (text), `year`, and the metrics: integers for `year`,
#'   `reference_year` and `occupied_patches`, doubles for the others; `NA` where a value
#'   does not exist (a year without population, before the reference year,
#'   or dropped by smoothing). Its attribute `"failures"` is a data frame of
#'   the files that failed (`file`, `reason`).
#' @template columns
#' @examples
#' example <- system.file("extdata", "example.mp", package = "quorvel")
#' metrics <- range_metrics(example, start_year = 1990, burn_in = 5)
#' metrics[6:8, c("year", "centroid_x_km", "shift_x_km", "mcp_area_km2")]
#' metrics[6:8, c("year", "q05_x_grid", "median_x_grid", "q95_x_grid", "q95_shift_x_km")]
#' @export
range_metrics <- function(files, start_year = 0, burn_in = 0, threshold = 0, resolution = NULL,
                          smooth = NULL, edge = 0.1, axis = "x", quantiles = c(0.05, 0.5, 0.95),
                          compare = NULL, jobs = 1, study = NULL, label = NULL,
                          baseline_scenario = NULL, strict = FALSE, value = "mean") {
  if (!is.character(files) || anyNA(files)) {
    stop("`files` must be a character vector of paths", call. = FALSE)
  }
  # Studies: per-file start years, the study, the label template.
  start_years <- integer()
  if (length(start_year) != 1L) {
    if (length(start_year) != length(files)) {
      stop(sprintf("`start_year` must be one number or one per file (%d)", length(files)), call. = FALSE)
    }
    start_years <- vapply(start_year, check_whole, integer(1), name = "start_year")
    start_year <- 0L
  }
  study_path <- ""
  study_columns <- list()
  if (is.character(study)) {
    study_path <- path.expand(check_string(study, "study"))
  } else if (is.data.frame(study)) {
    study_columns <- lapply(study, function(column) {
      text <- as.character(column)
      text[is.na(column)] <- NA_character_
      text
    })
  } else if (!is.null(study)) {
    stop("`study` must be NULL, a path or a data frame", call. = FALSE)
  }
  if (!is.logical(strict) || length(strict) != 1L || is.na(strict)) {
    stop("`strict` must be TRUE or FALSE", call. = FALSE)
  }
  if (!is.null(resolution)) {
    resolution <- check_number(resolution, "resolution")
    if (!is.finite(resolution) || resolution <= 0) {
      stop(sprintf("`resolution` must be above 0, not %s", format(resolution)), call. = FALSE)
    }
  }
  if (!is.numeric(quantiles)) {
    stop("`quantiles` must be a numeric vector", call. = FALSE)
  }
  value <- check_string(value, "value")
  if (!value %in% c("mean", "min", "max")) {
    stop('`value` must be "mean", "min" or "max"', call. = FALSE)
  }
  edge <- check_share(edge, "edge")
  table <- range_metrics_(
    path.expand(files),
    check_whole(start_year, "start_year"),
    check_whole(burn_in, "burn_in", min = 0),
    check_whole(threshold, "threshold", min = 0),
    if (is.null(resolution)) NaN else resolution,
    check_smoothing(smooth),
    edge,
    check_metrics_axis(axis),
    as.double(quantiles),
    if (is.null(compare)) "" else path.expand(check_string(compare, "compare")),
    if (is.null(jobs)) 0L else check_whole(jobs, "jobs", min = 1),
    start_years,
    if (is.null(label)) "" else check_string(label, "label"),
    study_path,
    study_columns,
    if (is.null(baseline_scenario)) "" else check_string(baseline_scenario, "baseline_scenario"),
    strict,
    value
  )
  for (message in table$messages) {
    warning(message, call. = FALSE)
  }
  # Models as given keep their name (no ~ expanded); those of folders and
  # studies are named as found.
  analysed <- table$files
  given <- match(analysed, path.expand(files))
  analysed[!is.na(given)] <- files[given[!is.na(given)]]
  result <- c(list(file = rep(analysed, table$rows)), table$labels, list(year = table$year), table$columns)
  failures <- structure(table$failures, class = "data.frame",
                        row.names = .set_row_names(length(table$failures$file)))
  structure(result, class = "data.frame", row.names = .set_row_names(length(table$year)),
            failures = failures)
}
