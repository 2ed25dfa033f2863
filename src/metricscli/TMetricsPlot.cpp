/*
 * Builds plot series from the columns of a model's metric table and passes them, with page setup
 * and labels, to a separate figure program. MakeSeries sizes a new series and fills it through
 * AppendYears. AppendYears appends one block's years and values, so a model measured in blocks can
 * call it again on the same series. Render encodes the series with TFigureRequest and runs
 * TFigureProcess on the request. It turns any failure, including running out of memory, into one
 * runtime_error that names the plot file.
 */
#include "metricscli/TMetricsPlot.h"

#include "metricscli/TFigureProcess.h"
#include "metrics/TMetricsMessages.h"
#include "plot/TFigureRequest.h"

#include <new>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace quorvel {

TPlotSeries TMetricsPlot::MakeSeries(std::string name, const TModelMetrics& metrics, const TMetricsOptions& options)
{
    TPlotSeries series;
    series.Name = std::move(name);
    // Must happen before AppendYears, which reads one quantile column per EdgesGrid entry; left
    // empty, no edge values would be appended.
    series.EdgesGrid.resize(options.Quantiles.size());
    AppendYears(series, metrics, options);
    series.Resolution = metrics.Resolution;
    series.ResolutionAssumed = metrics.ResolutionAssumed;
    // Only the first value of the reference column is used; an empty column leaves ReferenceYear
    // at its default.
    const std::vector<double>& reference = metrics.Columns[TRangeMetrics::ReferenceYear];
    if (!reference.empty())
        series.ReferenceYear = reference.front();
    return series;
}

void TMetricsPlot::AppendYears(TPlotSeries& series, const TModelMetrics& metrics, const TMetricsOptions& options)
{
    auto append = [](std::vector<double>& to, const std::vector<double>& from) {
        to.insert(to.end(), from.begin(), from.end());
    };
    series.Years.insert(series.Years.end(), metrics.Years.begin(), metrics.Years.end());
    append(series.CentroidX, metrics.Columns[TRangeMetrics::CentroidXGrid]);
    append(series.CentroidY, metrics.Columns[TRangeMetrics::CentroidYGrid]);
    append(series.ShiftDistanceKm, metrics.Columns[TRangeMetrics::ShiftDistanceKm]);
    append(series.AreaKm2, metrics.Columns[TRangeMetrics::McpAreaKm2]);
    // Along a bearing the along columns are the table's last ones.
    const std::size_t along = options.Bearing ? metrics.Columns.size() - TRangeMetrics::kAlongColumns +
                                                    TRangeMetrics::ShiftAlongKm
                              : options.Axis == 'Y' ? std::size_t{TRangeMetrics::ShiftYKm}
                                                    : std::size_t{TRangeMetrics::ShiftXKm};
    // Without a bearing, axis 'Y' picks ShiftYKm and any other axis picks ShiftXKm.
    append(series.AlongKm, metrics.Columns[along]);
    // Entry k holds the values of options.Quantiles[k], so edge names built in Render line up with
    // EdgesGrid by index.
    for (std::size_t k = 0; k < series.EdgesGrid.size(); ++k)
        append(series.EdgesGrid[k], metrics.Columns[TRangeMetrics::QuantileColumn(TRangeMetrics::QuantileGrid, k,
                                                                                   options.Quantiles.size())]);
}

std::string TMetricsPlot::AxisName(const TMetricsOptions& options)
{
    if (!options.Bearing)
        return options.Axis == 'Y' ? "y" : "x";
    std::ostringstream bearing;
    bearing << "bearing " << *options.Bearing << "\xc2\xb0";
    return bearing.str();
}

TPageSetup TMetricsPlot::Page(const TMetricsOptions& options)
{
    TPageSetup page;
    page.WidthMm = options.PlotWidthMm;
    page.HeightMm = options.PlotHeightMm;
    page.Dpi = options.PlotDpi;
    // A plot name whose ending gives no known format falls back to SVG.
    page.Format = TPlotCanvas::FormatOf(options.Plot).value_or(TPlotCanvas::TFormat::Svg);
    return page;
}

TMetricsPlot::TFigureFile TMetricsPlot::Render(std::vector<TPlotSeries> models, std::optional<TPlotSeries> baseline,
                                               const TMetricsOptions& options, const std::string& program)
{
    try {
        TFigureContent content{std::move(models), std::move(baseline), options.Smoothing.ToString()};
        content.Panels = options.PlotPanels;
        content.BaselineGroup = options.BaselineScenario;
        content.Axis = AxisName(options);
        for (const double share : options.Quantiles)
            content.EdgeNames.push_back(TRangeMetrics::QuantileName(share));
        std::string request = TFigureRequest::Encode(std::move(content), Page(options));
        TFigureProcess::TResult drawn =
            TFigureProcess::Run(program.empty() ? TFigureProcess::ProgramPath() : program, request);
        return {std::move(drawn.Figure), std::move(drawn.Warnings)};
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("cannot draw the figure " + TMetricsMessages::QuoteFile(options.Plot) +
                                 ": out of memory");
    } catch (const std::exception& error) {
        throw std::runtime_error("cannot draw the figure " + TMetricsMessages::QuoteFile(options.Plot) + ": " +
                                 error.what());
    }
}

} // namespace quorvel
