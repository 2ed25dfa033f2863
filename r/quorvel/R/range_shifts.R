#' Range shifts of one MP file, as the Quorvel report gives them
#'
#' Computes what the command-line program `Quorvel` reports: the weighted
#' centroid of every year, its shift from the reference year (reference
#' centroid minus the year's centroid, so a range moving towards larger x
#' has negative x shifts), optionally smoothed, in grid units and km. The
#' numbers are the report's before it rounds them to six digits.
#'
#' @param path Path of the MP file, plain or gzip-compressed (`.gz`).
#' @param start_year Calendar year of the first population value.
#' @param burn_in Number of years before the reference year; the table
#'   starts at the reference year.
#' @param threshold Patch cleaning: with a value above 0, keep only patches
#'   holding a non-zero population in `threshold` adjacent years.
#' @param smooth `NULL` or `"none"` (no smoothing), `"sma"` (simple moving
#'   average over `window` years, stored under the middle year) or `"exp"`
#'   (exponential smoothing with factor 2 / (`window` + 1)).
#' @param window Smoothing window in years; given with `"sma"` and `"exp"`
#'   and only with them (a window without smoothing is an error).
#' @return A data frame with the columns `year`, `x`, `y` (shift in grid
#'   units), `x_km` and `y_km` (times the resolution), and the report's
#'   header values as attributes: `patches_loaded`,
#'   `patches_after_cleaning` (`NA` without cleaning), `resolution`,
#'   `total_years` and `initial_coords` (the weighted centroid, `x` and `y`,
#'   of the first year of the table). Errors are the program's messages.
#' @examples
#' example <- system.file("extdata", "example.mp", package = "quorvel")
#' shifts <- range_shifts(example, start_year = 1990, burn_in = 5, smooth = "sma", window = 3)
#' head(shifts)
#' attr(shifts, "initial_coords")
#' @export
range_shifts <- function(path, start_year, burn_in = 0, threshold = 0,
                         smooth = NULL, window = NULL) {
  path <- path.expand(check_string(path, "path"))
  if (is.null(smooth)) smooth <- "none"
  if (!is.character(smooth) || length(smooth) != 1L || !smooth %in% c("none", "sma", "exp")) {
    stop('`smooth` must be NULL, "none", "sma" or "exp"', call. = FALSE)
  }
  # A window without smoothing would be ignored: refused, as is smoothing
  # without a window.
  if ((smooth == "none") != is.null(window)) {
    stop("`window` goes with `smooth`: give both or neither", call. = FALSE)
  }
  report <- range_shifts_(
    path,
    check_whole(start_year, "start_year"),
    check_whole(burn_in, "burn_in"),
    check_whole(threshold, "threshold"),
    smooth,
    if (is.null(window)) 0L else check_whole(window, "window")
  )
  shifts <- data.frame(year = report$year, x = report$x, y = report$y,
                       x_km = report$x_km, y_km = report$y_km)
  attr(shifts, "patches_loaded") <- report$patches_loaded
  attr(shifts, "patches_after_cleaning") <- report$patches_after_cleaning
  attr(shifts, "resolution") <- report$resolution
  attr(shifts, "total_years") <- report$total_years
  attr(shifts, "initial_coords") <- c(x = report$initial_coords[[1]], y = report$initial_coords[[2]])
  shifts
}
