/*
 * Tests TMetricsPlot, which turns one model's metrics table (TModelMetrics) into a TPlotSeries for
 * a figure and picks the page format and size from the options. MakeSeries takes the name, the
 * years and the columns the figure draws. AppendYears adds the along-axis and edge columns chosen
 * by --axis. AxisName gives the axis label, and Page derives format, size and dpi. Metrics()
 * builds a table in which each cell's value encodes its column and year, so a wrong column shows
 * up as a wrong number.
 */
#include "metricscli/TMetricsPlot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using quorvel::TMetricsOptions;
using quorvel::TMetricsPlot;
using quorvel::TModelMetrics;
using quorvel::TPlotSeries;
using quorvel::TRangeMetrics;
using TFormat = quorvel::TPlotCanvas::TFormat;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The table of three years and the default three quantiles; column c
// holds 100 c + the year's index.
TModelMetrics Metrics(std::size_t extra = 0)
{
    // Each cell is 100 × column + year index: column 7 in 1992 holds 702. ReferenceYear is then
    // set to 1991 throughout, and the first shift distance is set to NaN so a gap must pass
    // through. extra adds the columns that a bearing needs.
    TModelMetrics metrics;
    metrics.Resolution = 2.5;
    metrics.Years = {1990, 1991, 1992};
    const std::size_t columns = TRangeMetrics::kBaseColumns + 3 * TRangeMetrics::kQuantileKinds + extra;
    metrics.Columns.assign(columns, std::vector<double>(3, 0.0));
    for (std::size_t c = 0; c < columns; ++c)
        for (std::size_t i = 0; i < 3; ++i)
            metrics.Columns[c][i] = 100.0 * static_cast<double>(c) + static_cast<double>(i);
    metrics.Columns[TRangeMetrics::ReferenceYear].assign(3, 1991.0);
    metrics.Columns[TRangeMetrics::ShiftDistanceKm][0] = kNaN;
    return metrics;
}

TEST(TMetricsPlot, TheSeriesAreTheTablesColumns)
{
    TModelMetrics metrics = Metrics();
    metrics.ResolutionAssumed = true;
    // Default options are enough here: these columns do not depend on the axis.
    const TPlotSeries series = TMetricsPlot::MakeSeries("runs/a.mp", metrics, TMetricsOptions());
    EXPECT_EQ("runs/a.mp", series.Name);
    EXPECT_EQ(metrics.Years, series.Years);
    EXPECT_EQ(metrics.Columns[TRangeMetrics::CentroidXGrid], series.CentroidX);
    EXPECT_EQ(metrics.Columns[TRangeMetrics::CentroidYGrid], series.CentroidY);
    EXPECT_EQ(metrics.Columns[TRangeMetrics::McpAreaKm2], series.AreaKm2);
    EXPECT_TRUE(std::isnan(series.ShiftDistanceKm[0]));
    EXPECT_EQ(metrics.Columns[TRangeMetrics::ShiftDistanceKm][2], series.ShiftDistanceKm[2]);
    EXPECT_EQ(2.5, series.Resolution);
    EXPECT_TRUE(series.ResolutionAssumed);
    EXPECT_EQ(1991.0, series.ReferenceYear);
}

TEST(TMetricsPlot, TheAlongAndEdgeColumnsFollowTheAxis)
{
    const std::size_t quantiles = 3;
    // columns: --axis, along column, the name in the figure
    const struct {
        const char* axis;
        std::size_t along;
        const char* name;
    } kCases[] = {
        {"x", TRangeMetrics::ShiftXKm, "x"},
        {"Y", TRangeMetrics::ShiftYKm, "y"},
        {"112.5", TRangeMetrics::AlongColumn(TRangeMetrics::ShiftAlongKm, quantiles, false), "bearing 112.5\xc2\xb0"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.axis);
        TMetricsOptions options;
        options.SetAxis(c.axis);
        // A bearing reads its along column past the base and quantile columns, so the table gets
        // kAlongColumns more.
        const TModelMetrics metrics = Metrics(options.Bearing ? std::size_t{TRangeMetrics::kAlongColumns} : 0);
        TPlotSeries series = TMetricsPlot::MakeSeries("a.mp", metrics, options);
        TMetricsPlot::AppendYears(series, metrics, options);
        std::vector<double> twice = metrics.Columns[c.along];
        twice.insert(twice.end(), twice.begin(), twice.end());
        // After MakeSeries and AppendYears the series holds the three years twice over. Index 5 is
        // therefore the second copy of 1992, whose edge value is 100 × column + 2.
        EXPECT_EQ(twice, series.AlongKm);
        ASSERT_EQ(quantiles, series.EdgesGrid.size());
        for (std::size_t k = 0; k < quantiles; ++k)
            EXPECT_EQ(100.0 * static_cast<double>(TRangeMetrics::QuantileColumn(TRangeMetrics::QuantileGrid, k,
                                                                                quantiles)) + 2.0,
                      series.EdgesGrid[k].at(5));
        EXPECT_EQ(c.name, TMetricsPlot::AxisName(options));
    }
}

TEST(TMetricsPlot, ThePageFollowsTheOptions)
{
    TMetricsOptions options;
    // columns: --plot, format
    const std::pair<const char*, TFormat> kCases[] = {
        {"f.PDF", TFormat::Pdf}, {"f.png", TFormat::Png}, {"f.svg", TFormat::Svg}, {"/dev/stdout", TFormat::Svg}};
    for (const auto& [plot, format] : kCases) {
        options.Plot = plot;
        EXPECT_EQ(format, TMetricsPlot::Page(options).Format) << plot;
    }
    // Width, height and dpi pass into the page unchanged.
    options.PlotWidthMm = 84.0;
    options.PlotHeightMm = 100.0;
    options.PlotDpi = 600.0;
    const auto page = TMetricsPlot::Page(options);
    EXPECT_EQ(84.0, page.WidthMm);
    EXPECT_EQ(100.0, page.HeightMm);
    EXPECT_EQ(600.0, page.Dpi);
}

} // namespace
