#' Figure of a metrics table, by scenario
#'
#' The figure of the command-line tool's `--plot` as a ggplot2 object, to
#' theme and combine as any other: with a `scenario` column one Okabe-Ito
#' colour per scenario (at most 8; the `baseline` scenario black), each
#' scenario's median with its 25-75 % and 5-95 % bands in the years where
#' at least 5 of its models have a value, its models as thin lines. A
#' median of fewer models than at the reference year is dashed, so that a
#' model ending early shows; a scenario's path is its per-year median
#' centroid where at least half its models have one. Without a `scenario`
#' column all models are one group. The medians and bands are computed by
#' the same C++ code as the command-line figure's.
#'
#' Panels: `path` (centroid path), `shift` (distance from the reference
#' year), `along` (signed shift along `axis`, or along the bearing of a
#' table with `shift_along_km`), `edges` (the quantile columns along it,
#' each scenario's median), `area` (minimum convex polygon), `rate` (each
#' model's shift rate along the axis per decade: least squares from the
#' reference year on, at least 3 years; a dot per model, the median and
#' the 25-75 % and 5-95 % intervals per scenario), `diff` (the median shift
#' minus the baseline scenario's). Time panels share one range of years and
#' mark the reference year.
#'
#' @param metrics A data frame as [range_metrics()] returns it, or as read
#'   from the command-line tool's table (any data frame with its columns).
#' @param panels Panel names, in the order drawn.
#' @param baseline The scenario drawn in black and subtracted by `diff`;
#'   `NULL` for none.
#' @param axis `"x"` or `"y"`: the axis of `along`, `edges` and `rate`.
#' @return A ggplot object (needs the ggplot2 package).
#' @examples
#' if (requireNamespace("ggplot2", quietly = TRUE)) {
#'   example <- system.file("extdata", "example.mp", package = "quorvel")
#'   metrics <- range_metrics(example, start_year = 1990, burn_in = 5)
#'   plot_range_metrics(metrics)
#' }
#' @export
plot_range_metrics <- function(metrics, panels = c("path", "shift", "area"), baseline = NULL, axis = "x") {
  if (!requireNamespace("ggplot2", quietly = TRUE))
    stop("plot_range_metrics needs the ggplot2 package: install.packages(\"ggplot2\") or Debian's r-cran-ggplot2",
         call. = FALSE)
  known <- c("path", "shift", "along", "edges", "area", "rate", "diff")
  unknown <- setdiff(panels, known)
  if (length(unknown) > 0 || length(panels) == 0)
    stop(sprintf("no panel \"%s\" (panels: %s)", if (length(unknown)) unknown[[1]] else "", paste(known, collapse = ", ")),
         call. = FALSE)
  if (!axis %in% c("x", "y")) stop("axis must be \"x\" or \"y\"", call. = FALSE)
  metrics <- as.data.frame(metrics)
  for (needed in c("file", "year", "reference_year", "resolution_km", "centroid_x_km", "centroid_y_km",
                   "shift_distance_km", "mcp_area_km2"))
    if (!needed %in% names(metrics)) stop(sprintf("metrics has no column \"%s\"", needed), call. = FALSE)
  along <- if ("shift_along_km" %in% names(metrics)) "shift_along_km" else sprintf("shift_%s_km", axis)
  axis_name <- if (along == "shift_along_km") "the bearing" else axis
  edge_columns <- grep(sprintf("^q[0-9]+_%s_grid$", if (along == "shift_along_km") "along" else axis),
                       names(metrics), value = TRUE)
  # Names for the groups that have none: ggplot's scales match by name.
  scenario <- if ("scenario" %in% names(metrics)) as.character(metrics$scenario) else
    rep("all models", nrow(metrics))
  scenario[is.na(scenario) | scenario == ""] <- "no scenario"
  # A model is a run of rows of one file and scenario with rising years.
  n <- nrow(metrics)
  starts <- if (n == 0) integer(0) else
    c(TRUE, metrics$file[-1] != metrics$file[-n] | scenario[-1] != scenario[-n] | diff(metrics$year) <= 0)
  model <- cumsum(starts)
  groups <- unique(scenario)
  if (length(groups) > 8)
    stop(sprintf("the figure shows at most 8 scenarios, the table has %d: choose the scenarios before plotting",
                 length(groups)), call. = FALSE)
  with_baseline <- !is.null(baseline) && baseline %in% groups
  if ("diff" %in% panels && !with_baseline)
    stop("the diff panel needs the models of a baseline scenario (baseline = \"NAME\")", call. = FALSE)
  palette <- c("#0072B2", "#D55E00", "#009E73", "#CC79A7", "#E69F00", "#56B4E9", "#F0E442", "#000000")
  others <- if (with_baseline) setdiff(groups, baseline) else groups
  colours <- stats::setNames(palette[seq_along(others)], others)
  if (with_baseline) colours[[baseline]] <- "#000000"
  colours <- colours[groups]
  has_value <- tapply(is.finite(metrics$centroid_x_km), model, any)
  members <- lapply(stats::setNames(groups, groups), function(g) {
    ids <- unique(model[scenario == g])
    ids[has_value[as.character(ids)]]
  })
  for (g in groups)
    if (length(members[[g]]) == 0)
      warning(sprintf("scenario \"%s\" has no model with a value: it is left out of the figure", g), call. = FALSE)
  shown_groups <- groups[vapply(members, length, 1L) > 0]
  counts <- vapply(members[shown_groups], length, 1L)
  labels <- sprintf("%s (%s%d model%s)", shown_groups,
                    ifelse(with_baseline & shown_groups %in% baseline, "baseline, ", ""), counts,
                    ifelse(counts == 1, "", "s"))
  km_edges <- lapply(edge_columns, function(column) metrics[[column]] * metrics$resolution_km)
  value_of <- function(column) if (column %in% edge_columns) km_edges[[match(column, edge_columns)]] else metrics[[column]]
  references <- sort(unique(metrics$reference_year[is.finite(metrics$reference_year)]))
  titles <- c(path = "Centroid path", shift = "Shift from reference year",
              along = paste("Shift along", axis_name), edges = paste("Range edges along", axis_name),
              area = "Range area (MCP)", rate = paste("Shift rate along", axis_name, "(km per decade)"),
              diff = "Shift minus baseline")
  facet <- stats::setNames(sprintf("%s  %s", letters[seq_along(panels)], titles[panels]), panels)

  thin <- list(); medians <- list(); bands <- list(); dots <- list(); intervals <- list()
  quantiles_of <- function(ids, column) {
    rows <- lapply(ids, function(id) which(model == id))
    as.data.frame(year_quantiles_(lapply(rows, function(r) as.integer(metrics$year[r])),
                                  lapply(rows, function(r) as.double(value_of(column)[r]))))
  }
  for (panel in panels) {
    for (position in seq_along(shown_groups)) {
      g <- shown_groups[[position]]
      ids <- members[[g]]
      summary <- length(ids) >= 5
      rows <- model %in% ids
      if (panel %in% c("path", "shift", "along", "area", "edges")) {
        columns <- switch(panel, path = "centroid_x_km", shift = "shift_distance_km", along = along,
                          area = "mcp_area_km2", edges = edge_columns)
        for (k in seq_along(columns)) {
          x <- if (panel == "path") metrics$centroid_x_km[rows] else metrics$year[rows]
          y <- if (panel == "path") metrics$centroid_y_km[rows] else value_of(columns[[k]])[rows]
          thin[[length(thin) + 1]] <- data.frame(panel = facet[[panel]], group = g, model = paste(model[rows], k),
                                                 x = x, y = y, faint = summary)
          if (!summary) next
          if (panel == "path") {
            qx <- quantiles_of(ids, "centroid_x_km")
            qy <- quantiles_of(ids, "centroid_y_km")
            keep <- qx$count >= 5 & 2 * qx$count >= max(qx$count)
            medians[[length(medians) + 1]] <- data.frame(panel = facet[[panel]], group = g, part = paste(g, "path"),
                                                         x = ifelse(keep, qx$q50, NA), y = ifelse(keep, qy$q50, NA),
                                                         fewer = FALSE, order = qx$year)
            next
          }
          q <- quantiles_of(ids, columns[[k]])
          shown <- q$count >= 5
          if (panel != "edges")
            bands[[length(bands) + 1]] <- data.frame(panel = facet[[panel]], group = g, x = q$year,
                                                     lo05 = ifelse(shown, q$q05, NA), hi95 = ifelse(shown, q$q95, NA),
                                                     lo25 = ifelse(shown, q$q25, NA), hi75 = ifelse(shown, q$q75, NA))
          at_reference <- q$count[q$year %in% references]
          full <- if (length(at_reference)) max(at_reference) else max(q$count)
          solid <- shown & q$count >= full
          fewer <- shown & !solid
          near <- fewer | (shown & (c(fewer[-1], FALSE) | c(FALSE, fewer[-length(fewer)])))
          part <- paste(g, panel, k)
          medians[[length(medians) + 1]] <- rbind(
            data.frame(panel = facet[[panel]], group = g, part = paste(part, "solid"), x = q$year,
                       y = ifelse(solid, q$q50, NA), fewer = FALSE, order = q$year),
            data.frame(panel = facet[[panel]], group = g, part = paste(part, "fewer"), x = q$year,
                       y = ifelse(near, q$q50, NA), fewer = TRUE, order = q$year))
        }
      } else if (panel == "rate") {
        rates <- vapply(ids, function(id) {
          r <- which(model == id)
          t <- metrics$year[r]; v <- metrics[[along]][r]; ref <- metrics$reference_year[r][1]
          keep <- is.finite(v) & (!is.finite(ref) | t >= ref)
          if (sum(keep) < 3 || length(unique(t[keep])) < 2) return(NA_real_)
          10 * unname(stats::coef(stats::lm(v[keep] ~ t[keep]))[2])
        }, 1.0)
        spread <- if (length(ids) > 1) seq(-0.15, 0.15, length.out = length(ids)) else 0
        dots[[length(dots) + 1]] <- data.frame(panel = facet[[panel]], group = g, x = position + spread, y = rates)
        finite <- rates[is.finite(rates)]
        if (length(finite))
          intervals[[length(intervals) + 1]] <- data.frame(
            panel = facet[[panel]], group = g, x = position,
            q05 = stats::quantile(finite, 0.05, names = FALSE), q25 = stats::quantile(finite, 0.25, names = FALSE),
            q50 = stats::quantile(finite, 0.5, names = FALSE), q75 = stats::quantile(finite, 0.75, names = FALSE),
            q95 = stats::quantile(finite, 0.95, names = FALSE))
      } else if (panel == "diff" && g != baseline) {
        base <- quantiles_of(members[[baseline]], "shift_distance_km")
        mine <- quantiles_of(ids, "shift_distance_km")
        years <- intersect(mine$year, base$year)
        medians[[length(medians) + 1]] <- data.frame(
          panel = facet[[panel]], group = g, part = paste(g, "diff"), x = years,
          y = mine$q50[match(years, mine$year)] - base$q50[match(years, base$year)], fewer = FALSE, order = years)
      }
    }
  }
  if ("rate" %in% panels && length(intervals) == 0 && n > 0)
    stop("the rate panel needs models with a shift along the axis in at least 3 years from the reference year on",
         call. = FALSE)
  bind <- function(parts) if (length(parts)) do.call(rbind, parts) else NULL
  thin <- bind(thin); medians <- bind(medians); bands <- bind(bands); dots <- bind(dots); intervals <- bind(intervals)
  # The baseline on top of the others.
  on_top <- function(frame) if (is.null(frame) || !with_baseline) frame else
    frame[order(frame$group == baseline, seq_len(nrow(frame))), , drop = FALSE]
  time_panels <- facet[intersect(panels, c("shift", "along", "edges", "area", "diff"))]
  years <- range(metrics$year)

  plot <- ggplot2::ggplot() +
    ggplot2::facet_wrap(ggplot2::vars(panel), scales = "free", ncol = min(3, length(panels))) +
    ggplot2::scale_colour_manual(values = colours[shown_groups], breaks = shown_groups, labels = labels,
                                 name = NULL, aesthetics = c("colour", "fill")) +
    ggplot2::scale_linetype_manual(values = c(`FALSE` = "solid", `TRUE` = "22"), guide = "none") +
    ggplot2::labs(x = NULL, y = NULL) +
    ggplot2::theme_bw(base_size = 8) +
    ggplot2::theme(legend.position = "bottom", strip.background = ggplot2::element_blank(),
                   strip.text = ggplot2::element_text(hjust = 0, face = "bold"))
  if (length(time_panels)) {
    frame <- expand.grid(panel = unname(time_panels), x = years, stringsAsFactors = FALSE)
    plot <- plot + ggplot2::geom_blank(ggplot2::aes(x = x), data = frame)
    if (length(references))
      plot <- plot + ggplot2::geom_vline(ggplot2::aes(xintercept = x),
                                         data = expand.grid(panel = unname(time_panels), x = references,
                                                            stringsAsFactors = FALSE),
                                         colour = "#555555", linewidth = 0.3, linetype = "22")
  }
  if (!is.null(thin)) {
    thin <- on_top(thin)
    plot <- plot + ggplot2::geom_path(ggplot2::aes(x = x, y = y, group = model, colour = group),
                                      data = thin[thin$faint, ], linewidth = 0.15, alpha = 0.35, na.rm = TRUE) +
      ggplot2::geom_path(ggplot2::aes(x = x, y = y, group = model, colour = group),
                         data = thin[!thin$faint, ], linewidth = 0.3, alpha = 0.9, na.rm = TRUE)
  }
  if (!is.null(bands)) {
    bands <- on_top(bands)
    plot <- plot +
      ggplot2::geom_ribbon(ggplot2::aes(x = x, ymin = lo05, ymax = hi95, fill = group, group = group),
                           data = bands, alpha = 0.18, na.rm = TRUE) +
      ggplot2::geom_ribbon(ggplot2::aes(x = x, ymin = lo25, ymax = hi75, fill = group, group = group),
                           data = bands, alpha = 0.32, na.rm = TRUE)
  }
  if (!is.null(medians)) {
    medians <- on_top(medians)
    plot <- plot + ggplot2::geom_path(ggplot2::aes(x = x, y = y, group = part, colour = group, linetype = fewer),
                                      data = medians, linewidth = 0.55, na.rm = TRUE)
  }
  if ("diff" %in% panels)
    plot <- plot + ggplot2::geom_hline(ggplot2::aes(yintercept = 0), data = data.frame(panel = facet[["diff"]]),
                                       colour = "#000000", linewidth = 0.55)
  if (!is.null(dots))
    plot <- plot + ggplot2::geom_point(ggplot2::aes(x = x, y = y, colour = group), data = dots, size = 0.6,
                                       na.rm = TRUE)
  if (!is.null(intervals))
    plot <- plot +
      ggplot2::geom_linerange(ggplot2::aes(x = x, ymin = q05, ymax = q95, colour = group), data = intervals,
                              linewidth = 0.35) +
      ggplot2::geom_linerange(ggplot2::aes(x = x, ymin = q25, ymax = q75, colour = group), data = intervals,
                              linewidth = 1.1) +
      ggplot2::geom_point(ggplot2::aes(x = x, y = q50, colour = group), data = intervals, size = 1.6)
  plot
}
