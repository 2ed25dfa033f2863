# plot_range_metrics: the figure of a study, its medians and bands checked
# against R's quantiles of the models' values.

study <- function(groups = c(warm = 6, cold = 5, few = 2), ends = list()) {
  rows <- list()
  set.seed(7)
  years <- 2000:2011
  g <- 0
  for (group in names(groups)) {
    g <- g + 1
    for (r in seq_len(groups[[group]])) {
      file <- sprintf("%s/rep%d.mp", group, r)
      x <- 10 + g * 0.3 * (years - 2000) + stats::rnorm(length(years), 0, 0.4)
      gone <- if (!is.null(ends[[file]])) years > ends[[file]] else rep(FALSE, length(years))
      value <- ifelse(gone, NA, 1)
      rows[[length(rows) + 1]] <- data.frame(
        file = file, scenario = group, year = years, reference_year = 2002, resolution_km = 2,
        centroid_x_km = x * value, centroid_y_km = 5 * value, shift_x_km = (x - x[3]) * value,
        shift_distance_km = abs(x - x[3]) * value, mcp_area_km2 = (100 + r + seq_along(years)) * value)
    }
  }
  do.call(rbind, rows)
}

layer_of <- function(built, plot, geom, panel_title) {
  i <- which(vapply(plot$layers, function(l) class(l$geom)[1] == geom, TRUE))
  panels <- built$layout$layout
  data <- do.call(rbind, lapply(i, function(k) built$data[[k]]))
  data[data$PANEL %in% panels$PANEL[panels$panel == panel_title], ]
}

test_that("medians and bands per scenario are the models' quantiles, in a colour each", {
  skip_if_not_installed("ggplot2")
  metrics <- study(ends = list(`warm/rep6.mp` = 2007))
  plot <- plot_range_metrics(metrics, panels = c("shift", "area"), baseline = "cold")
  expect_s3_class(plot, "ggplot")
  built <- ggplot2::ggplot_build(plot)
  warm <- "#0072B2"
  ribbons <- layer_of(built, plot, "GeomRibbon", "a  Shift from reference year")
  # Bands for warm and the black baseline (five models or more), none for few.
  expect_setequal(unique(ribbons$fill), c(warm, "#000000"))
  values <- metrics$shift_distance_km[metrics$scenario == "warm" & metrics$year == 2006]
  outer <- ribbons[ribbons$fill == warm & ribbons$x == 2006 & ribbons$alpha == 0.18, ]
  expect_equal(c(outer$ymin, outer$ymax), unname(stats::quantile(values, c(0.05, 0.95))))
  # The median: from all six models while they last, then dashed from five.
  paths <- layer_of(built, plot, "GeomPath", "a  Shift from reference year")
  median <- paths[paths$colour == warm & paths$linewidth == 0.55 & !is.na(paths$y), ]
  for (year in c(2005, 2010)) {
    values <- stats::na.omit(metrics$shift_distance_km[metrics$scenario == "warm" & metrics$year == year])
    at <- median[median$x == year, ]
    expect_equal(unique(at$y), stats::median(values))
    expect_equal(unique(at$linetype), if (year == 2010) "22" else "solid")
  }
  # The shared range of years and the legend's counts.
  expect_equal(built$layout$panel_params[[2]]$x$continuous_range[1] <= 2000, TRUE)
  expect_equal(plot$scales$get_scales("colour")$labels,
               c("warm (6 models)", "cold (baseline, 5 models)", "few (2 models)"))
})

test_that("a table without scenarios is one group", {
  skip_if_not_installed("ggplot2")
  metrics <- study()
  metrics$scenario <- NULL
  plot <- plot_range_metrics(metrics)
  expect_equal(plot$scales$get_scales("colour")$labels, "all models (13 models)")
  expect_silent(ggplot2::ggplot_build(plot))
})

test_that("bad requests are refused with one line", {
  skip_if_not_installed("ggplot2")
  metrics <- study()
  expect_error(plot_range_metrics(metrics, panels = "wide"), "no panel \"wide\"")
  expect_error(plot_range_metrics(metrics, panels = "diff"), "needs the models of a baseline scenario")
  nine <- study(groups = stats::setNames(rep(1, 9), paste0("s", 1:9)))
  expect_error(plot_range_metrics(nine), "at most 8 scenarios, the table has 9")
  short <- study(groups = c(a = 2))
  expect_error(plot_range_metrics(short[short$year <= 2003, ], panels = "rate"), "at least 3 years")
})
