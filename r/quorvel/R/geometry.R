#' Population-weighted centroid of points
#'
#' The weighted mean location, summed in the order of the vectors as the
#' library sums a year of a model.
#'
#' @param x,y Coordinates of the points.
#' @param w Weights (populations): 0 or above, `NA` for no value (see
#'   Weights).
#' @return A named numeric vector `c(x = , y = )`; `NaN` for both when the
#'   weights sum to 0.
#' @template weights
#' @examples
#' model <- read_mp(system.file("extdata", "example.mp", package = "quorvel"))
#' weighted_centroid(model$patches$x, model$patches$y, model$populations[, 1])
#' @export
weighted_centroid <- function(x, y, w) {
  v <- check_coordinates(x = x, y = y, w = w)
  weighted_centroid_(v$x, v$y, check_weights(v$w))
}

#' Centroid of the leading or trailing edge
#'
#' Orders the points along `axis` and takes, from the low or the high end,
#' the points that hold the first `proportion` of the total weight; returns
#' their weighted centroid. The metrics' `edge_low_*` and `edge_high_*`
#' columns are this per year.
#'
#' @inheritParams weighted_centroid
#' @param proportion Share of the total weight, above 0 and at most 1.
#' @param axis `"x"` or `"y"`.
#' @param from_low `TRUE` for the low end of the axis, `FALSE` for the high end.
#' @return A named numeric vector `c(x = , y = )`; `NaN` for both when the
#'   weights sum to 0.
#' @template weights
#' @examples
#' model <- read_mp(system.file("extdata", "example.mp", package = "quorvel"))
#' p <- model$patches
#' edge_centroid(p$x, p$y, model$populations[, 1], proportion = 0.1, axis = "x", from_low = FALSE)
#' @export
edge_centroid <- function(x, y, w, proportion, axis = "x", from_low = TRUE) {
  v <- check_coordinates(x = x, y = y, w = w)
  if (!is.logical(from_low) || length(from_low) != 1L || is.na(from_low)) {
    stop("`from_low` must be TRUE or FALSE", call. = FALSE)
  }
  edge_centroid_(v$x, v$y, check_weights(v$w), check_share(proportion, "proportion"), check_axis(axis), from_low)
}

#' Population-weighted quantile of a coordinate
#'
#' For each share `p`, the first coordinate at which the cumulative share of
#' the weight, walking the points with a weight above 0 in ascending `x`,
#' reaches `p`. Points at the same coordinate are one step, and nothing is
#' interpolated: the result is always the coordinate of a point. With
#' weights 1, 1, 2 at x = 0, 1, 2 the shares are 0.25, 0.5 and 1, so
#' `p = 0.05` gives 0, `p = 0.5` gives 1 (reached exactly on that step) and
#' `p = 0.95` gives 2. `p = 0` gives the smallest and `p = 1` the largest
#' coordinate with weight above 0. With whole-number weights it equals
#' `quantile(rep(x, w), p, type = 1)`.
#'
#' The metrics' quantile columns (`q05_x_grid`, ...) are this per year along
#' `--axis`, `median_x_grid` and `median_y_grid` are `p = 0.5` on each axis,
#' and `min_*_grid` and `max_*_grid` are `p = 0` and `p = 1`.
#'
#' @param x Coordinates of the points.
#' @param w Weights (populations); a weight of 0 or `NA` leaves its point
#'   out (see Weights).
#' @param p Shares, each from 0 to 1: one number or a vector.
#' @template weights
#' @return A numeric vector, one value per share; `NaN` when no weight is
#'   above 0, or when a point with weight above 0 has no coordinate (`NA`).
#' @examples
#' weighted_quantile(c(0, 1, 2), c(1, 1, 2), c(0.05, 0.5, 0.95))
#' model <- read_mp(system.file("extdata", "example.mp", package = "quorvel"))
#' weighted_quantile(model$patches$x, model$populations[, 1], c(0, 0.05, 0.5, 0.95, 1))
#' @export
weighted_quantile <- function(x, w, p) {
  v <- check_coordinates(x = x, w = w)
  if (!is.numeric(p) || anyNA(p) || any(p < 0 | p > 1)) {
    stop(sprintf("`p` must be shares from 0 to 1%s", not_value(p)), call. = FALSE)
  }
  weighted_quantile_(v$x, check_weights(v$w), as.double(p))
}

#' Convex hull of points
#'
#' @inheritParams weighted_centroid
#' @return The positions in `x` and `y` of the corners of the convex hull,
#'   counterclockwise from the lowest point (smallest y, then smallest x);
#'   no point on an edge is a corner, and of equal points the first is
#'   given. Points with an `NA` or `NaN` coordinate are left out.
#' @examples
#' x <- c(0, 2, 1, 2, 0)
#' y <- c(0, 0, 1, 2, 2)
#' convex_hull(x, y)
#' @export
convex_hull <- function(x, y) {
  v <- check_coordinates(x = x, y = y)
  convex_hull_(v$x, v$y)
}

#' Minimum convex polygon area
#'
#' The area of the convex hull of the points, in square units of the
#' coordinates; 0 for fewer than three points not on a line. Points with an
#' `NA` or `NaN` coordinate are left out. The metrics'
#' `mcp_area_grid2` column is this for the occupied patches of each year.
#'
#' @inheritParams weighted_centroid
#' @return A number.
#' @examples
#' model <- read_mp(system.file("extdata", "example.mp", package = "quorvel"))
#' occupied <- which(model$populations[, 1] > 0)
#' mcp_area(model$patches$x[occupied], model$patches$y[occupied])
#' @export
mcp_area <- function(x, y) {
  v <- check_coordinates(x = x, y = y)
  mcp_area_(v$x, v$y)
}
