# A patch named by two blocks keeps the later one; one named by none is NA.
test_that("read_mp() gives the patches, the populations by year and the resolution", {
  path <- write_text(paste0(
    "Cell length 0.5 km\n",
    "Pop b,1,2\nPop a,3.5,4\nPop c,5,6\nMigration\n",
    "Pop. ALL\ny\ny\ny\n",
    "Pop. 2\n10\n20\n30\n",
    "Pop. 1\n1.5\n2.5\n3.5\n",
    "Pop. 2\n40\n50\n60\n"))
  model <- read_mp(path, start_year = 2000)
  expect_identical(model$patches, data.frame(name = c("Pop a", "Pop b", "Pop c"),
                                             x = c(3.5, 1, 5), y = c(4, 2, 6)))
  expected <- matrix(c(40, 1.5, NA, 50, 2.5, NA, 60, 3.5, NA), nrow = 3,
                     dimnames = list(c("Pop a", "Pop b", "Pop c"), c("2000", "2001", "2002")))
  expect_identical(model$populations, expected)
  expect_identical(model$resolution, 0.5)
  # One line, not the matrix.
  expect_output(print(model), "^<quorvel model: 3 patches x 3 years \\(2000 to 2002\\), resolution 0.5 km>$")
})

test_that("the matrix holds what the library analyses", {
  model <- read_mp(example_mp(), start_year = 1990)
  expect_identical(dim(model$populations), c(300L, 40L))
  expect_identical(model$patches$name, sort(model$patches$name, method = "radix"))
  metrics <- range_metrics(example_mp(), start_year = 1990)
  p <- model$patches
  for (year in c(1, 17, 40)) {
    w <- model$populations[, year]
    expect_identical(weighted_centroid(p$x, p$y, w),
                     c(x = metrics$centroid_x_grid[year], y = metrics$centroid_y_grid[year]))
    expect_identical(edge_centroid(p$x, p$y, w, 0.1, "x", from_low = FALSE),
                     c(x = metrics$edge_high_x_grid[year], y = metrics$edge_high_y_grid[year]))
    occupied <- which(w > 0)
    expect_identical(mcp_area(p$x[occupied], p$y[occupied]), metrics$mcp_area_grid2[year])
  }
})

test_that("gzip files read like plain ones", {
  gz <- tempfile(fileext = ".mp.gz")
  connection <- gzfile(gz, "wb")
  writeLines(readLines(example_mp()), connection)
  close(connection)
  expect_identical(read_mp(gz, 1990), read_mp(example_mp(), 1990))
})

test_that("a model without a population section has no years", {
  model <- read_mp(write_text("Pop 1,0,0\nPop 2,1,1\nMigration\n"))
  expect_identical(dim(model$populations), c(2L, 0L))
  expect_identical(model$resolution, 1)
})

test_that("reader errors are R errors naming the file and line", {
  # text of the file, message after "FILE:"
  cases <- list(
    c("Pop 1,0,0\nMigration\nPop. ALL\ny\ny\nPop. 1\n10\n",
      '7: file ends inside block 1 of 1 (header on line 6: "Pop. 1"): 1 of 2 values read'),
    c("Pop 1,0\nMigration\n", '1: patch line has 2 comma-separated fields, needs 3 (name, X, Y): "Pop 1,0"'),
    c("Pop 1,0,0\nMigration\nPop. ALL\ny\n", "4: file ends inside the year lines of the population section"),
    c("Pop 1,0,0\nPop 2,0,0\nMigration\nPop. ALL\ny\nPop. 1\n10\nPop.\n",
      '8: block header of block 2 has 1 word, needs 2 ("Pop." and the patch number): "Pop."')
  )
  for (case in cases) {
    path <- write_text(case[[1]])
    expect_error(read_mp(path), paste0(path, ":", case[[2]]), fixed = TRUE)
  }
  expect_error(read_mp(write_text("Pop 1,0,0\nMigration\nPop. ALL\ny\nPop. 7\n10\n")),
               "Patch does not exist", fixed = TRUE)
  missing <- file.path(tempdir(), "missing.mp")
  expect_error(read_mp(missing), sprintf('cannot open MP file "%s": No such file or directory', missing),
               fixed = TRUE)
  expect_error(read_mp(tempdir()), "Is a directory", fixed = TRUE)
  expect_error(read_mp(c("a", "b")), "`path` must be a single string", fixed = TRUE)
  expect_error(read_mp(example_mp(), start_year = 0.5), "`start_year` must be a whole number", fixed = TRUE)
})

test_that("read_mp() gives the sd, min and max of the value lines where they are there", {
  path <- write_text(paste0(
    "Pop b,1,2\nPop a,3,4\nMigration\n",
    "Pop. ALL\ny\ny\n",
    "Pop. 1\n10 2 7 13\n20 4\n",
    "Pop. 2\n30 6 25 36\n40\n"))
  model <- read_mp(path, start_year = 2000)
  names <- list(c("Pop a", "Pop b"), c("2000", "2001"))
  expect_identical(model$populations, matrix(c(30, 10, 40, 20), 2, dimnames = names))
  expect_identical(model$populations_sd, matrix(c(6, 2, NA, 4), 2, dimnames = names))
  expect_identical(model$populations_min, matrix(c(25, 7, NA, NA), 2, dimnames = names))
  expect_identical(model$populations_max, matrix(c(36, 13, NA, NA), 2, dimnames = names))
  lean <- read_mp(path, start_year = 2000, statistics = FALSE)
  expect_identical(lean$populations, model$populations)
  expect_null(lean$populations_min)
  # One number per line: no statistics.
  single <- read_mp(write_text("Pop 1,0,0\nMigration\nPop. ALL\ny\nPop. 1\n12\n"))
  expect_null(single$populations_sd)
  expect_null(single$populations_max)
})

test_that("files that are no models and values that break the rules are errors", {
  # text of the file, message after "FILE"
  cases <- list(
    c("", ": no MP model: the file is empty"),
    c("hello\n", ": no MP model: none of its 1 line opens a patch list"),
    c("Cell 2,5 km\nPop 1,0,0\nMigration\n", ':1: the resolution "2,5" has a decimal comma'),
    c("Cell 0 km\nPop 1,0,0\nMigration\n", ":1: the resolution must be a number of km per grid unit above 0"),
    c("Pop 1,0,0\nMigration\nPop. ALL\ny\nPop. 1\n-3\n", ":6: population below 0 in block 1")
  )
  for (case in cases) {
    path <- write_text(case[1])
    expect_error(read_mp(path), paste0(path, case[2]), fixed = TRUE)
  }
})

test_that("a patch list without markers is found by its layout, and value picks the metrics' number", {
  path <- write_text(paste0(
    "Model 6.0\n1000\nBFF,10,20,800\nMigration\nFALSE\n",
    "Pop. ALL\ny\ny\n",
    "Pop. 1\n100 5 90 110\n120 6 95 140\n"))
  model <- read_mp(path, start_year = 2000)
  expect_identical(model$patches, data.frame(name = "BFF", x = 10, y = 20))
  for (case in list(c("mean", 100, 120), c("min", 90, 95), c("max", 110, 140))) {
    metrics <- range_metrics(path, start_year = 2000, resolution = 1, value = case[1])
    expect_identical(metrics$total_population, as.numeric(case[2:3]))
  }
  expect_error(range_metrics(path, value = "median"), '`value` must be "mean", "min" or "max"', fixed = TRUE)
})
