test_that("convex_hull() gives the corners counterclockwise from the lowest point", {
  # x, y, corners
  cases <- list(
    list(c(0, 2, 1, 2, 0), c(0, 0, 1, 2, 2), c(1L, 2L, 4L, 5L)),
    list(c(1, 0, 2, 1), c(1, 0, 0, 2), c(2L, 3L, 4L)),          # lowest is not first
    list(c(0, 1, 2, 3), c(0, 1, 2, 3), c(1L, 4L)),              # collinear: the ends
    list(c(0, 1, 0, 1), c(0, 0, 0, 0), c(1L, 2L)),              # repeated point: the first
    list(c(5), c(5), c(1L)),
    list(numeric(), numeric(), integer())
  )
  for (case in cases) {
    expect_identical(convex_hull(case[[1]], case[[2]]), case[[3]],
                     label = paste(case[[1]], case[[2]], collapse = " "))
  }
})

test_that("areas, centroids and edges of plain vectors", {
  expect_identical(mcp_area(c(0, 2, 1, 2, 0), c(0, 0, 1, 2, 2)), 4)
  expect_identical(mcp_area(c(0, 1), c(0, 1)), 0)
  expect_identical(weighted_centroid(c(0, 10), c(0, 20), c(3, 1)), c(x = 2.5, y = 5))
  expect_identical(weighted_centroid(c(0, 10), c(0, 20), c(0, 0)), c(x = NaN, y = NaN))
  # The low tenth of the weight lies in the first point, the high tenth in the last.
  x <- c(3, 1, 2)
  expect_identical(edge_centroid(x, c(0, 5, 9), c(1, 1, 1), 0.1, "x", from_low = TRUE), c(x = 1, y = 5))
  expect_identical(edge_centroid(x, c(0, 5, 9), c(1, 1, 1), 0.1, "x", from_low = FALSE), c(x = 3, y = 0))
  expect_identical(edge_centroid(x, c(0, 5, 9), c(1, 1, 1), 0.1, "y", from_low = FALSE), c(x = 2, y = 9))
})

test_that("weighted_quantile() takes the first coordinate whose share reaches p", {
  p <- c(0, 0.05, 0.25, 0.5, 0.51, 0.95, 1)
  # x, w, quantiles at p, worked out by hand
  cases <- list(
    list(c(0, 1, 2), c(1, 1, 2), c(0, 0, 0, 1, 2, 2, 2)),     # 0.25 and 0.5 exactly on a step
    list(c(0, 1, 1, 3), c(1, 1, 1, 1), c(0, 0, 0, 1, 1, 3, 3)), # ties at 1: one step
    list(c(-5, 0, 1, 2, 9), c(0, 1, 1, 2, NA), c(0, 0, 0, 1, 2, 2, 2)), # weights 0 and NA left out
    list(c(0, 1, 2), c(0, 5, NA), rep(1, 7)),                    # one point with weight
    list(c(0, 1), c(0, 0), rep(NaN, 7)),
    list(numeric(), numeric(), rep(NaN, 7))
  )
  for (case in cases) {
    expect_identical(weighted_quantile(case[[1]], case[[2]], p), case[[3]],
                     label = paste(case[[1]], case[[2]], collapse = " "))
  }
  # R's type 1 quantile of the points repeated by whole-number weights.
  set.seed(3)
  x <- round(runif(60, 0, 20), 1)
  w <- sample(0:5, 60, replace = TRUE)
  p <- c(0.01, 0.05, 0.1, 0.25, 0.5, 0.75, 0.9, 0.95, 0.975, 0.99)
  expect_identical(weighted_quantile(x, w, p), unname(quantile(rep(x, w), p, type = 1)))
})

test_that("weighted_quantile() on a model's years gives the metrics' columns", {
  model <- read_mp(example_mp())
  table <- range_metrics(example_mp(), axis = "y", quantiles = c(0.1, 0.9))
  p <- model$patches
  for (j in c(1, 17, 40)) {
    w <- model$populations[, j]
    expect_identical(weighted_quantile(p$y, w, c(0.1, 0.9, 0, 1, 0.5)),
                     c(table$q10_y_grid[j], table$q90_y_grid[j], table$min_y_grid[j], table$max_y_grid[j],
                       table$median_y_grid[j]))
    expect_identical(weighted_quantile(p$x, w, 0.5), table$median_x_grid[j])
  }
})

test_that("vectors must be numeric and of one length", {
  expect_error(weighted_centroid(1:2, 1:3, 1:2), "`x`, `y`, `w` must have the same length", fixed = TRUE)
  expect_error(convex_hull("a", 1), "`x` must be a numeric vector", fixed = TRUE)
  expect_error(edge_centroid(1, 1, 1, 0.5, from_low = NA), "`from_low` must be TRUE or FALSE", fixed = TRUE)
  expect_error(weighted_quantile(1, 1, 1.5), "`p` must be shares from 0 to 1, not 1.5", fixed = TRUE)
})
