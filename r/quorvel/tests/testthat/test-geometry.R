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

test_that("vectors must be numeric and of one length", {
  expect_error(weighted_centroid(1:2, 1:3, 1:2), "`x`, `y`, `w` must have the same length", fixed = TRUE)
  expect_error(convex_hull("a", 1), "`x` must be a numeric vector", fixed = TRUE)
  expect_error(edge_centroid(1, 1, 1, 0.5, from_low = NA), "`from_low` must be TRUE or FALSE", fixed = TRUE)
})
