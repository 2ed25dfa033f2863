/*
 * Turns a model's measured columns into the series the figure draws, and renders the figure:
 * Render plans the layout from the series, the optional baseline and the smoothing's text, warns
 * when the plan outgrows the asked height, then draws from that plan.
 */
#include "metrics/TMetricsPlot.h"

#include "plot/TPlotText.h"

#include <cmath>
#include <utility>

namespace quorvel {

TPlotSeries TMetricsPlot::MakeSeries(std::string name, const TModelMetrics& metrics)
{
    TPlotSeries series;
    series.Name = std::move(name);
    AppendYears(series, metrics);
    series.Resolution = metrics.Resolution;
    series.ResolutionAssumed = metrics.ResolutionAssumed;
    // Only the first row's reference year is taken; a model with no rows leaves the series'
    // ReferenceYear as it was.
    const std::vector<double>& reference = metrics.Columns[TRangeMetrics::ReferenceYear];
    if (!reference.empty())
        series.ReferenceYear = reference.front();
    return series;
}

void TMetricsPlot::AppendYears(TPlotSeries& series, const TModelMetrics& metrics)
{
    // Appends rather than assigns, so the years of further calls follow those already in the
    // series.
    auto append = [](std::vector<double>& to, const std::vector<double>& from) {
        to.insert(to.end(), from.begin(), from.end());
    };
    series.Years.insert(series.Years.end(), metrics.Years.begin(), metrics.Years.end());
    append(series.CentroidX, metrics.Columns[TRangeMetrics::CentroidXGrid]);
    append(series.CentroidY, metrics.Columns[TRangeMetrics::CentroidYGrid]);
    append(series.ShiftDistanceKm, metrics.Columns[TRangeMetrics::ShiftDistanceKm]);
    append(series.AreaKm2, metrics.Columns[TRangeMetrics::McpAreaKm2]);
}

TPageSetup TMetricsPlot::Page(const TMetricsOptions& options)
{
    TPageSetup page;
    page.WidthMm = options.PlotWidthMm;
    page.HeightMm = options.PlotHeightMm;
    page.Dpi = options.PlotDpi;
    // A figure name whose extension FormatOf does not know is drawn as SVG.
    page.Format = TPlotCanvas::FormatOf(options.Plot).value_or(TPlotCanvas::TFormat::Svg);
    return page;
}

TMetricsPlot::TFigureFile TMetricsPlot::Render(std::vector<TPlotSeries> models, std::optional<TPlotSeries> baseline,
                                               const TMetricsOptions& options)
{
    const TPageSetup page = Page(options);
    const TPlotText text;
    const TFigure::TPlan plan =
        TFigure::Plan({std::move(models), std::move(baseline), options.Smoothing.ToString()}, page, text);
    TFigureFile file;
    const double heightMm = plan.Layout.Height / TPageSetup::kPointsPerMm;
    // A height of 0 lets the figure be as tall as it needs and never warns; 0.05 mm of slack keeps
    // rounding from warning, and a plan of 180.4 mm on a 180 mm page warns of 181 mm.
    if (page.HeightMm > 0.0 && heightMm > page.HeightMm + 0.05)
        file.Warning = "the panels and the legend need a height of " + std::to_string(std::lround(std::ceil(heightMm))) +
                       " mm: the figure is that tall instead of " + std::to_string(std::lround(page.HeightMm)) +
                       " mm";
    file.Bytes = TFigure::Draw(plan, page, text);
    return file;
}

} // namespace quorvel
