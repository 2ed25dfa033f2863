# The Quorvel report of a run, rebuilt from range_shifts() with the
# report's own formatting (printf's %g, NaN, Inf).
report_of <- function(shifts, threshold, burn_in, smooth, window) {
  g <- function(x) sprintf("%g", x)
  lines <- paste0("Num patches loaded,", attr(shifts, "patches_loaded"))
  if (threshold > 0) {
    lines <- c(lines, paste0("Patch size threshold,", threshold),
               paste0("Num patches after cleaning,", attr(shifts, "patches_after_cleaning")))
  }
  r <- attr(shifts, "resolution")
  lines <- c(lines, paste0("Resolution(km),", g(r)), paste0("Total years,", attr(shifts, "total_years")))
  if (burn_in > 0) lines <- c(lines, paste0("Burn-in years,", burn_in))
  if (smooth == "sma") lines <- c(lines, paste0("Simple moving average smoothing window,", window))
  if (smooth == "exp") lines <- c(lines, paste0("Exponential smoothing window,", window))
  initial <- attr(shifts, "initial_coords")
  lines <- c(lines, paste0("Initial Coords,", g(initial[["x"]]), ",", g(initial[["y"]]), ","))
  if (r == 1) {
    c(lines, "Year,X,Y", paste(shifts$year, g(shifts$x), g(shifts$y), sep = ","))
  } else {
    c(lines, "Year,X,Y,Year,X(km),Y(km),",
      paste(shifts$year, g(shifts$x), g(shifts$y), shifts$year, g(shifts$x_km), g(shifts$y_km), sep = ","))
  }
}

test_that("range_shifts() gives the Quorvel report's numbers", {
  no_km <- generated_mp("--patches", "400", "--years", "50", "--seed", "3", "--resolution", "0")
  # file, start year, burn-in, threshold, smoothing, window
  cases <- list(
    list(example_mp(), 1990, 0, 0, "none", NULL),
    list(example_mp(), 1990, 3, 2, "sma", 4),
    list(example_mp(), -21000, 10, 0, "exp", 5),
    list(no_km, 2000, 1, 5, "sma", 1)
  )
  for (case in cases) {
    names(case) <- c("path", "start_year", "burn_in", "threshold", "smooth", "window")
    args <- c(case$path, case$start_year, "X", ",", case$burn_in, case$threshold,
              if (case$smooth != "none") c(case$smooth, case$window))
    shifts <- do.call(range_shifts, case)
    expect_identical(report_of(shifts, case$threshold, case$burn_in, case$smooth, case$window),
                     run_tool("Quorvel", args), label = paste(args, collapse = " "))
  }
})

test_that("the table holds full precision, in grid units and km", {
  shifts <- range_shifts(example_mp(), start_year = 1990, burn_in = 5)
  metrics <- range_metrics(example_mp(), start_year = 1990, burn_in = 5)
  kept <- metrics$year >= 1995
  expect_identical(shifts$year, metrics$year[kept])
  # The report keeps its own sign: reference minus year.
  expect_identical(shifts$x_km, -metrics$shift_x_km[kept])
  expect_identical(shifts$y_km, -metrics$shift_y_km[kept])
  expect_identical(shifts$x * 2.5, shifts$x_km)
  expect_identical(attr(shifts, "initial_coords"),
                   c(x = metrics$centroid_x_grid[6], y = metrics$centroid_y_grid[6]))
  expect_identical(attributes(shifts)[c("patches_loaded", "patches_after_cleaning", "resolution", "total_years")],
                   list(patches_loaded = 300L, patches_after_cleaning = NA_integer_, resolution = 2.5,
                        total_years = 40L))
})

test_that("errors are the program's messages", {
  empty <- write_text("Cell length 1 km\nPop 1,0,0\nMigration\n")
  cases <- list(
    list(list(burn_in = 40), "Range shifts: burn-in 40 is outside the allowed range 0 to 39 (the series has 40 years)"),
    list(list(smooth = "sma", window = 50), "Moving average: smoothing window 50 is larger than the 40 years of range shifts"),
    list(list(smooth = "exp", window = 0), "Exponential smoothing: smoothing window 0 is below 1"),
    list(list(smooth = "sma"), "`window` goes with `smooth`: give both or neither"),
    list(list(smooth = "box", window = 3), '`smooth` must be NULL, "none", "sma" or "exp"'),
    list(list(path = empty), paste0("No year to analyse: ", empty, ': no population section: no line containing "Pop. ALL"'))
  )
  for (case in cases) {
    args <- modifyList(list(path = example_mp(), start_year = 1990), case[[1]])
    expect_error(do.call(range_shifts, args), case[[2]], fixed = TRUE)
  }
})
