#include "metrics/TRangeMetrics.h"

#include "model/TPatch.h"
#include "testlib/PatchFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using quorvel::TBaseline;
using quorvel::TCentroids;
using quorvel::TMetricsOptions;
using quorvel::TModelMetrics;
using quorvel::TPatch;
using quorvel::TPatches;
using quorvel::TPoint;
using quorvel::TRangeMetrics;
using quorvel::TYear;
using quorvel::testing::ErrorOf;
using C = quorvel::TRangeMetrics::TColumn;
using B = quorvel::TRangeMetrics::TBaselineColumn;
using Q = quorvel::TRangeMetrics::TQuantileColumn;
using A = quorvel::TRangeMetrics::TAlongColumn;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct TPatchData {
    const char* name;
    double x, y;
    std::vector<double> populations; // from 2000 on
};

// Without a resolution: a model whose file has no resolution line.
std::unique_ptr<TPatches> MakePatches(const std::vector<TPatchData>& data, std::optional<double> resolution)
{
    auto patches = std::make_unique<TPatches>();
    if (resolution)
        patches->SetResolution(*resolution);
    for (const auto& d : data) {
        auto patch = std::make_unique<TPatch>(d.name, "", d.x, d.y);
        for (std::size_t i = 0; i < d.populations.size(); ++i)
            patch->SetYear(2000 + static_cast<TYear>(i), d.populations[i]);
        patches->AddPatch(std::move(patch));
    }
    return patches;
}

// Four corners of a 10 x 10 square over 2000-2004, resolution 2; nobody
// lives anywhere in 2002. Worked out by hand below.
std::unique_ptr<TPatches> Corners()
{
    return MakePatches({{"A", 0, 0, {1, 1, 0, 1, 2}},
                        {"B", 10, 0, {1, 3, 0, 0, 2}},
                        {"C", 0, 10, {0, 0, 0, 2, 0}},
                        {"D", 10, 10, {2, 0, 0, 1, 0}}},
                       2.0);
}

// Expects the column over 2000-2004 (or as many years as given); NaN
// expects a missing value. Names come from `options`.
void ExpectColumn(const TModelMetrics& metrics, std::size_t column, const std::vector<double>& expected,
                  const TMetricsOptions& options = TMetricsOptions())
{
    const std::string name = TRangeMetrics::ColumnNames(options, true).at(column);
    ASSERT_EQ(expected.size(), metrics.Columns.at(column).size()) << "column " << name;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const double actual = metrics.Columns[column][i];
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(actual)) << "column " << name << ", year " << 2000 + i << ": " << actual;
        else
            EXPECT_NEAR(expected[i], actual, 1e-12) << "column " << name << ", year " << 2000 + i;
    }
}

// A comparison or quantile column of a table with the default quantiles.
std::size_t Baseline(B column)
{
    return TRangeMetrics::BaselineColumn(column, TMetricsOptions().Quantiles.size());
}
std::size_t Quantile(Q kind, std::size_t k, const TMetricsOptions& options = TMetricsOptions())
{
    return TRangeMetrics::QuantileColumn(kind, k, options.Quantiles.size());
}

TEST(TRangeMetrics, CornersByHand)
{
    TMetricsOptions options;
    options.Edge = 0.5;
    const auto metrics = TRangeMetrics::Compute(*Corners(), options, nullptr);
    EXPECT_EQ((std::vector<TYear>{2000, 2001, 2002, 2003, 2004}), metrics.Years);
    EXPECT_EQ(C::kBaseColumns + 3 * Q::kQuantileKinds, metrics.Columns.size());
    const double r125 = std::sqrt(125.0);
    ExpectColumn(metrics, C::ReferenceYear, {2000, 2000, 2000, 2000, 2000});
    ExpectColumn(metrics, C::ResolutionKm, {2, 2, 2, 2, 2});
    EXPECT_TRUE(metrics.Warnings.empty());
    // 2002 has no population: counts are 0, every other value is missing.
    ExpectColumn(metrics, C::TotalPopulation, {4, 4, 0, 4, 4});
    ExpectColumn(metrics, C::OccupiedPatches, {3, 2, 0, 3, 2});
    ExpectColumn(metrics, C::CentroidXGrid, {7.5, 7.5, kNaN, 2.5, 5});
    ExpectColumn(metrics, C::CentroidYGrid, {5, 0, kNaN, 7.5, 0});
    ExpectColumn(metrics, C::CentroidXKm, {15, 15, kNaN, 5, 10});
    ExpectColumn(metrics, C::CentroidYKm, {10, 0, kNaN, 15, 0});
    ExpectColumn(metrics, C::MeanXGrid, {20.0 / 3, 5, kNaN, 10.0 / 3, 5});
    ExpectColumn(metrics, C::MeanYGrid, {10.0 / 3, 0, kNaN, 20.0 / 3, 0});
    // The year's centroid minus the reference year's, in km.
    ExpectColumn(metrics, C::ShiftXKm, {0, 0, kNaN, -10, -5});
    ExpectColumn(metrics, C::ShiftYKm, {0, -10, kNaN, 5, -10});
    ExpectColumn(metrics, C::ShiftDistanceKm, {0, 10, kNaN, r125, r125});
    // The year's centroid minus the year before's; none next to 2002.
    ExpectColumn(metrics, C::YearlyShiftXKm, {kNaN, 0, kNaN, kNaN, 5});
    ExpectColumn(metrics, C::YearlyShiftYKm, {kNaN, -10, kNaN, kNaN, -15});
    ExpectColumn(metrics, C::YearlyShiftDistanceKm, {kNaN, 10, kNaN, kNaN, std::sqrt(250.0)});
    // Half the population from each end along x (order A, C, B, D).
    // The patch that crosses half the total adds only what is missing.
    ExpectColumn(metrics, C::EdgeLowXGrid, {5, 5, kNaN, 0, 0});
    ExpectColumn(metrics, C::EdgeLowYGrid, {0, 0, kNaN, 5, 0});
    ExpectColumn(metrics, C::EdgeHighXGrid, {10, 10, kNaN, 5, 10});
    ExpectColumn(metrics, C::EdgeHighYGrid, {10, 0, kNaN, 10, 0});
    // Two occupied patches make a range of area 0; none make no range.
    ExpectColumn(metrics, C::McpAreaGrid2, {50, 0, kNaN, 50, 0});
    ExpectColumn(metrics, C::McpAreaKm2, {200, 0, kNaN, 200, 0});
    // The extent of the occupied patches, whatever their populations.
    ExpectColumn(metrics, C::MinXGrid, {0, 0, kNaN, 0, 0});
    ExpectColumn(metrics, C::MaxXGrid, {10, 10, kNaN, 10, 10});
    ExpectColumn(metrics, C::MinYGrid, {0, 0, kNaN, 0, 0});
    ExpectColumn(metrics, C::MaxYGrid, {10, 0, kNaN, 10, 0});
    // Share of the population at x = 0: 1/4, 1/4, -, 3/4, 1/2; at y = 0:
    // 1/2, 1, -, 1/4, 1. A share of exactly 1/2 makes that coordinate the
    // median.
    ExpectColumn(metrics, C::MedianXGrid, {10, 10, kNaN, 0, 0});
    ExpectColumn(metrics, C::MedianYGrid, {0, 0, kNaN, 10, 0});
    // The default quantiles 0.05, 0.5 and 0.95 along x, their shifts from
    // 2000 and from the year before in km (resolution 2).
    ExpectColumn(metrics, Quantile(Q::QuantileGrid, 0), {0, 0, kNaN, 0, 0});
    ExpectColumn(metrics, Quantile(Q::QuantileGrid, 1), {10, 10, kNaN, 0, 0});
    ExpectColumn(metrics, Quantile(Q::QuantileGrid, 2), {10, 10, kNaN, 10, 10});
    ExpectColumn(metrics, Quantile(Q::QuantileShiftKm, 0), {0, 0, kNaN, 0, 0});
    ExpectColumn(metrics, Quantile(Q::QuantileShiftKm, 1), {0, 0, kNaN, -20, -20});
    ExpectColumn(metrics, Quantile(Q::QuantileYearlyShiftKm, 1), {kNaN, 0, kNaN, kNaN, 0});
}

TEST(TRangeMetrics, QuantileColumnsFollowTheOptions)
{
    // names from the share: the digits after "0.", at least two; below
    // 1e-6 the scientific form with p for the point and m for the minus
    const struct {
        double share;
        const char* name;
    } kNames[] = {{0.05, "q05"},
                  {0.5, "q50"},
                  {0.95, "q95"},
                  {0.01, "q01"},
                  {0.1, "q10"},
                  {0.975, "q975"},
                  {0.999, "q999"},
                  {0.001, "q001"},
                  {1e-5, "q00001"},
                  {1e-6, "q000001"},
                  {0.1 + 0.2, "q30000000000000004"},
                  {1.0000000000000002e-06, "q0000010000000000000002"},
                  {0.9999999999999999, "q9999999999999999"},
                  {9.99e-7, "q9p99em07"},
                  {1.5e-7, "q1p5em07"},
                  {1e-62, "q1em62"},
                  {1e-70, "q1em70"},
                  {2.2250738585072014e-308, "q2p2250738585072014em308"},
                  {4.9406564584124654e-324, "q5em324"}};
    for (const auto& c : kNames)
        EXPECT_EQ(c.name, TRangeMetrics::QuantileName(c.share)) << c.share;

    // Along y, in the order given, before the comparison columns.
    TMetricsOptions options;
    options.Axis = 'Y';
    options.Quantiles = {0.975, 0.25};
    const std::vector<std::string> names = TRangeMetrics::ColumnNames(options, true);
    const std::vector<std::string> quantileNames(names.begin() + C::kBaseColumns, names.end() - B::kBaselineColumns);
    EXPECT_EQ((std::vector<std::string>{"q975_y_grid", "q25_y_grid", "q975_shift_y_km", "q25_shift_y_km",
                                        "q975_yearly_shift_y_km_per_year", "q25_yearly_shift_y_km_per_year"}),
              quantileNames);
    EXPECT_EQ("baseline_diff_x_km", names[TRangeMetrics::BaselineColumn(B::BaselineDiffXKm, 2)]);
    EXPECT_EQ("median_y_grid", names[C::MedianYGrid]);

    // Corners() along y: the share at y = 0 is 1/2, 1, -, 1/4, 1.
    options.Edge = 0.5;
    const auto metrics = TRangeMetrics::Compute(*Corners(), options, nullptr);
    ExpectColumn(metrics, Quantile(Q::QuantileGrid, 0, options), {10, 0, kNaN, 10, 0}, options);
    // 2003 reaches 0.25 exactly at y = 0.
    ExpectColumn(metrics, Quantile(Q::QuantileGrid, 1, options), {0, 0, kNaN, 0, 0}, options);
    ExpectColumn(metrics, Quantile(Q::QuantileShiftKm, 0, options), {0, -20, kNaN, 0, -20}, options);
    ExpectColumn(metrics, Quantile(Q::QuantileYearlyShiftKm, 0, options), {kNaN, -20, kNaN, kNaN, -20}, options);
    // The extent and the median do not depend on the axis.
    ExpectColumn(metrics, C::MedianXGrid, {10, 10, kNaN, 0, 0}, options);
}

// Along 45 degrees, direction (h, h): A lies at 0, B and C at 10 h, D at
// 20 h (h = sqrt(1/2)), so B and C tie and keep name order.
TEST(TRangeMetrics, CornersAlongABearing)
{
    const double h = std::sqrt(0.5);
    TMetricsOptions options;
    options.Edge = 0.5;
    options.Bearing = 45.0;
    const std::size_t q = options.Quantiles.size();
    const std::vector<std::string> names = TRangeMetrics::ColumnNames(options, false);
    ASSERT_EQ(C::kBaseColumns + q * Q::kQuantileKinds + A::kAlongColumns, names.size());
    EXPECT_EQ((std::vector<std::string>{"q05_along_grid", "q50_along_grid", "q95_along_grid", "q05_shift_along_km",
                                        "q50_shift_along_km", "q95_shift_along_km",
                                        "q05_yearly_shift_along_km_per_year", "q50_yearly_shift_along_km_per_year",
                                        "q95_yearly_shift_along_km_per_year", "edge_low_along_grid",
                                        "edge_high_along_grid", "shift_along_km", "yearly_shift_along_km_per_year"}),
              std::vector<std::string>(names.begin() + C::kBaseColumns, names.end()));
    EXPECT_EQ("edge_low_x_grid", names[C::EdgeLowXGrid]);
    EXPECT_EQ("shift_along_km", TRangeMetrics::ColumnNames(options, true)[TRangeMetrics::AlongColumn(
                                    A::ShiftAlongKm, q, true)]);

    const auto metrics = TRangeMetrics::Compute(*Corners(), options, nullptr);
    ASSERT_EQ(names.size(), metrics.Columns.size());
    const auto along = [q](A column) { return TRangeMetrics::AlongColumn(column, q, false); };
    // Half the population from each end along the bearing; the edges are
    // points, and their positions along it are the new columns.
    ExpectColumn(metrics, C::EdgeLowXGrid, {5, 5, kNaN, 0, 0}, options);
    ExpectColumn(metrics, C::EdgeLowYGrid, {0, 0, kNaN, 5, 0}, options);
    ExpectColumn(metrics, C::EdgeHighXGrid, {10, 10, kNaN, 5, 10}, options);
    ExpectColumn(metrics, C::EdgeHighYGrid, {10, 0, kNaN, 10, 0}, options);
    ExpectColumn(metrics, along(A::EdgeLowAlongGrid), {5 * h, 5 * h, kNaN, 5 * h, 0}, options);
    ExpectColumn(metrics, along(A::EdgeHighAlongGrid), {20 * h, 10 * h, kNaN, 15 * h, 10 * h}, options);
    // The centroid's shifts (x: 0, 0, -, -10, -5; y: 0, -10, -, 5, -10 km)
    // along the bearing.
    ExpectColumn(metrics, along(A::ShiftAlongKm), {0, -10 * h, kNaN, -5 * h, -15 * h}, options);
    ExpectColumn(metrics, along(A::YearlyShiftAlongKmPerYear), {kNaN, -10 * h, kNaN, kNaN, -10 * h}, options);
    // Cumulative shares along it: 2000 1/4 at 0, 1/2 at 10 h, 1 at 20 h;
    // 2001 1/4, 1 (0, 10 h); 2003 1/4, 3/4, 1; 2004 1/2, 1 (0, 10 h).
    ExpectColumn(metrics, Quantile(Q::QuantileGrid, 0), {0, 0, kNaN, 0, 0}, options);
    ExpectColumn(metrics, Quantile(Q::QuantileGrid, 1), {10 * h, 10 * h, kNaN, 10 * h, 0}, options);
    ExpectColumn(metrics, Quantile(Q::QuantileGrid, 2), {20 * h, 10 * h, kNaN, 20 * h, 10 * h}, options);
    ExpectColumn(metrics, Quantile(Q::QuantileShiftKm, 1), {0, 0, kNaN, 0, -20 * h}, options);
    ExpectColumn(metrics, Quantile(Q::QuantileShiftKm, 2), {0, -20 * h, kNaN, 0, -20 * h}, options);
    ExpectColumn(metrics, Quantile(Q::QuantileYearlyShiftKm, 2), {kNaN, -20 * h, kNaN, kNaN, -20 * h}, options);
}

TEST(TRangeMetrics, EdgesFollowTheAxis)
{
    // Along y the low half of 2000 is A and B (y = 0), the high half D.
    TMetricsOptions options;
    options.Edge = 0.5;
    options.Axis = 'Y';
    const auto metrics = TRangeMetrics::Compute(*Corners(), options, nullptr);
    EXPECT_EQ(5.0, metrics.Columns[C::EdgeLowXGrid][0]);
    EXPECT_EQ(0.0, metrics.Columns[C::EdgeLowYGrid][0]);
    EXPECT_EQ(10.0, metrics.Columns[C::EdgeHighXGrid][0]);
    EXPECT_EQ(10.0, metrics.Columns[C::EdgeHighYGrid][0]);
}

TEST(TRangeMetrics, BaselineColumns)
{
    // The baseline's centroid is this model's moved by (-1, +2) grid units.
    const auto patches = Corners();
    TMetricsOptions plain;
    const auto own = TRangeMetrics::Compute(*patches, plain, nullptr);
    TBaseline baseline{TCentroids(""), 2.0};
    for (std::size_t i = 0; i < own.Years.size(); ++i)
        baseline.Centroids.SetCoords(own.Years[i], TPoint(own.Columns[C::CentroidXGrid][i] - 1.0,
                                                          own.Columns[C::CentroidYGrid][i] + 2.0));
    const auto metrics = TRangeMetrics::Compute(*patches, plain, &baseline);
    ASSERT_EQ(C::kBaseColumns + 3 * Q::kQuantileKinds + B::kBaselineColumns, metrics.Columns.size());
    // This model minus the baseline, in km.
    ExpectColumn(metrics, Baseline(B::BaselineDiffXKm), {2, 2, kNaN, 2, 2});
    ExpectColumn(metrics, Baseline(B::BaselineDiffYKm), {-4, -4, kNaN, -4, -4});
    // | |c(y) - R| - |c(ref) - R| | / |c(ref) - R| in percent, R the
    // baseline's reference centroid (6.5, 7).
    ExpectColumn(metrics, Baseline(B::PropInitialShiftXPct), {0, 0, kNaN, 300, 50});
    ExpectColumn(metrics, Baseline(B::PropInitialShiftYPct), {0, 250, kNaN, 75, 250});
    // This model's yearly step over the gap this minus the baseline (1, -2).
    ExpectColumn(metrics, Baseline(B::PropYearlyShiftXPct), {kNaN, 0, kNaN, kNaN, 250});
    ExpectColumn(metrics, Baseline(B::PropYearlyShiftYPct), {kNaN, 250, kNaN, kNaN, 375});

    // From a later reference year: R = (6.5, 2) of 2001, c(2001) - R = (1, -2).
    TMetricsOptions later;
    later.BurnIn = 1;
    const auto fromLater = TRangeMetrics::Compute(*patches, later, &baseline);
    ExpectColumn(fromLater, Baseline(B::PropInitialShiftXPct), {kNaN, 0, kNaN, 300, 50});
    ExpectColumn(fromLater, Baseline(B::PropInitialShiftYPct), {kNaN, 0, kNaN, 175, 0});

    // Another resolution than the baseline's is an error unless --resolution
    // gives one for both.
    baseline.Resolution = 2.5;
    EXPECT_EQ("the resolution 2 km per grid unit differs from the baseline's 2.5; give --resolution to use one for "
              "both",
              ErrorOf([&] { TRangeMetrics::Compute(*patches, plain, &baseline); }));
    TMetricsOptions given;
    given.Resolution = 2.0;
    EXPECT_NO_THROW(TRangeMetrics::Compute(*patches, given, &baseline));

    TBaseline shorter;
    shorter.Centroids.SetCoords(2000, TPoint(0, 0));
    EXPECT_EQ("the years 2000 to 2004 differ from the baseline's years 2000 to 2000 (--compare needs the same "
              "years)",
              ErrorOf([&] { TRangeMetrics::Compute(*patches, plain, &shorter); }));
}

// Two patches, A always 1 and B (x = 10) 1, 3, 1, 0, 1: centroid x 5, 7.5,
// 5, 0, 5; shifts from 2000: 0, 2.5, 0, -5, 0; yearly: -, 2.5, -2.5, -5, 5.
// The weighted median x (A holds half or all but in 2001) is 0, 10, 0, 0,
// 0; shifts 0, 10, 0, 0, 0; yearly -, 10, -10, 0, 0.
std::unique_ptr<TPatches> Line()
{
    return MakePatches({{"A", 0, 0, {1, 1, 1, 1, 1}}, {"B", 10, 0, {1, 3, 1, 0, 1}}}, 1.0);
}

TEST(TRangeMetrics, SmoothingAndBurnIn)
{
    // The quantile shifts are smoothed as the centroid's.
    const struct {
        const char* smooth; // empty: none
        std::int32_t burnIn;
        std::vector<double> shift, yearly;         // of the centroid
        std::vector<double> q50Shift, q50Yearly;   // of the median, q50
    } kCases[] = {
        {"", 0, {0, 2.5, 0, -5, 0}, {kNaN, 2.5, -2.5, -5, 5}, {0, 10, 0, 0, 0}, {kNaN, 10, -10, 0, 0}},
        {"", 2, {kNaN, kNaN, 0, -5, 0}, {kNaN, 2.5, -2.5, -5, 5}, {kNaN, kNaN, 0, 0, 0}, {kNaN, 10, -10, 0, 0}},
        {"sma:3", 0, {kNaN, 2.5 / 3, -2.5 / 3, -5.0 / 3, kNaN}, {kNaN, kNaN, -5.0 / 3, -2.5 / 3, kNaN},
         {kNaN, 10.0 / 3, 10.0 / 3, 0, kNaN}, {kNaN, kNaN, 0, -10.0 / 3, kNaN}},
        {"sma:4", 0, {kNaN, -0.625, -0.625, kNaN, kNaN}, {kNaN, kNaN, 0, kNaN, kNaN}, {kNaN, 2.5, 2.5, kNaN, kNaN},
         {kNaN, kNaN, 0, kNaN, kNaN}},
        {"median:3", 0, {kNaN, 0, 0, 0, kNaN}, {kNaN, kNaN, -2.5, -2.5, kNaN}, {kNaN, 0, 0, 0, kNaN},
         {kNaN, kNaN, 0, 0, kNaN}},
        // Factor 2 / (3 + 1).
        {"exp:3", 0, {0, 1.25, 0.625, -2.1875, -1.09375}, {kNaN, 2.5, 0, -2.5, 1.25}, {0, 5, 2.5, 1.25, 0.625},
         {kNaN, 10, 0, 0, 0}},
    };
    for (const auto& c : kCases) {
        TMetricsOptions options;
        options.BurnIn = c.burnIn;
        if (*c.smooth)
            options.Smoothing = TMetricsOptions::TSmoothing::Parse(c.smooth);
        SCOPED_TRACE(std::string(c.smooth) + " burn-in " + std::to_string(c.burnIn));
        const auto metrics = TRangeMetrics::Compute(*Line(), options, nullptr);
        ExpectColumn(metrics, C::ShiftXKm, c.shift);
        ExpectColumn(metrics, C::YearlyShiftXKm, c.yearly);
        ExpectColumn(metrics, Quantile(Q::QuantileShiftKm, 1), c.q50Shift);
        ExpectColumn(metrics, Quantile(Q::QuantileYearlyShiftKm, 1), c.q50Yearly);
        // The distance is the length of the smoothed shift.
        std::vector<double> distance;
        for (const double x : c.shift)
            distance.push_back(std::fabs(x));
        ExpectColumn(metrics, C::ShiftDistanceKm, distance);
        // Smoothing leaves the centroids and the quantiles alone.
        ExpectColumn(metrics, C::CentroidXGrid, {5, 7.5, 5, 0, 5});
        ExpectColumn(metrics, Quantile(Q::QuantileGrid, 1), {0, 10, 0, 0, 0});
    }
}

TEST(TRangeMetrics, SmoothingOverAYearWithoutPopulation)
{
    // Line() with nobody anywhere in 2003: centroid x 5, 7.5, 5, -, 5, 7.5, 5.
    const auto patches =
        MakePatches({{"A", 0, 0, {1, 1, 1, 0, 1, 1, 1}}, {"B", 10, 0, {1, 3, 1, 0, 1, 3, 1}}}, 1.0);
    // columns: smoothing, shift x, yearly shift x (2000 to 2006)
    const struct {
        const char* smooth;
        std::vector<double> shift;
        std::vector<double> yearly;
    } kCases[] = {
        {"", {0, 2.5, 0, kNaN, 0, 2.5, 0}, {kNaN, 2.5, -2.5, kNaN, kNaN, 2.5, -2.5}},
        // A window that holds 2003 has no value.
        {"sma:3", {kNaN, 2.5 / 3, kNaN, kNaN, kNaN, 2.5 / 3, kNaN}, {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}},
        {"median:3", {kNaN, 0, kNaN, kNaN, kNaN, 0, kNaN}, {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}},
        // 2003 stays empty; the smoothed value carries over it.
        {"exp:3", {0, 1.25, 0.625, kNaN, 0.3125, 1.40625, 0.703125}, {kNaN, 2.5, 0, kNaN, kNaN, 1.25, -0.625}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.smooth);
        TMetricsOptions options;
        if (*c.smooth)
            options.Smoothing = TMetricsOptions::TSmoothing::Parse(c.smooth);
        const auto metrics = TRangeMetrics::Compute(*patches, options, nullptr);
        ExpectColumn(metrics, C::ShiftXKm, c.shift);
        ExpectColumn(metrics, C::YearlyShiftXKm, c.yearly);
    }
}

TEST(TRangeMetrics, CoordinatesNearTheLargestDoubleAreMeasured)
{
    TMetricsOptions options;
    // Products of coordinate and population overflow; the centroids, their
    // shifts and the reference year do not.
    const auto huge = MakePatches({{"A", -1e308, 1, {100, 100}}, {"B", 1e308, 3, {300, 100}}}, 1.0);
    const auto metrics = TRangeMetrics::Compute(*huge, options, nullptr);
    EXPECT_TRUE(metrics.Warnings.empty()) << metrics.Warnings.front();
    EXPECT_DOUBLE_EQ(5e307, metrics.Columns[C::CentroidXGrid][0]);
    EXPECT_EQ(2.5, metrics.Columns[C::CentroidYGrid][0]);
    EXPECT_EQ(0.0, metrics.Columns[C::CentroidXGrid][1]);
    EXPECT_DOUBLE_EQ(-5e307, metrics.Columns[C::ShiftXKm][1]);
    // A coordinate that is no finite number leaves no centroid, and the
    // warning says so rather than that nobody lives there.
    const auto infinite = MakePatches({{"A", -1e308, 1, {100, 100}}, {"B", HUGE_VAL, 3, {300, 100}}}, 1.0);
    EXPECT_EQ((std::vector<std::string>{"reference year 2000 has no centroid (a coordinate or population is not a "
                                        "finite number); the shift_* and q*_shift_* columns are empty"}),
              TRangeMetrics::Compute(*infinite, options, nullptr).Warnings);
}

TEST(TRangeMetrics, Warnings)
{
    const auto patches = MakePatches({{"A", 0, 0, {1, 1, 0, 1}}, {"B", 10, 0, {1, 3, 0, 1}}}, std::nullopt);
    TMetricsOptions options;
    options.BurnIn = 2;
    const auto metrics = TRangeMetrics::Compute(*patches, options, nullptr);
    EXPECT_TRUE(metrics.ResolutionAssumed);
    EXPECT_EQ((std::vector<std::string>{"no resolution line; km columns assume 1 km per grid "
                                        "unit; give --resolution",
                                        "reference year 2002 has no population; the shift_* and q*_shift_* "
                                        "columns are empty"}),
              metrics.Warnings);
    ExpectColumn(metrics, C::ShiftXKm, {kNaN, kNaN, kNaN, kNaN});
    // A resolution line giving 1 km is a resolution known, and so is
    // --resolution 1 (which Prepare sets on the patches).
    const auto lineOf1Km = MakePatches({{"A", 0, 0, {1, 1, 0, 1}}, {"B", 10, 0, {1, 3, 0, 1}}}, 1.0);
    EXPECT_FALSE(TRangeMetrics::Compute(*lineOf1Km, options, nullptr).ResolutionAssumed);
    EXPECT_EQ(1u, TRangeMetrics::Compute(*lineOf1Km, options, nullptr).Warnings.size());
    options.Resolution = 1.0;
    const auto prepared = TRangeMetrics::Prepare(
        MakePatches({{"A", 0, 0, {1, 1, 0, 1}}, {"B", 10, 0, {1, 3, 0, 1}}}, std::nullopt), options);
    EXPECT_FALSE(TRangeMetrics::Compute(*prepared, options, nullptr).ResolutionAssumed);
}

TEST(TRangeMetrics, Errors)
{
    const struct {
        const char* smooth;
        std::int32_t burnIn;
        const char* message;
    } kCases[] = {
        {"sma:6", 0, "smoothing window 6 is larger than the 5 years of range shifts"},
        {"median:4", 2, "smoothing window 4 is larger than the 3 years of range shifts"},
        // As many years as the model: one too many for the yearly shifts.
        {"sma:5", 0, "smoothing window 5 is larger than the 4 years of year-to-year shifts"},
        {"", 5, "Range shifts: burn-in 5 is outside the allowed range 0 to 4 (the series has 5 years)"},
    };
    for (const auto& c : kCases) {
        TMetricsOptions options;
        options.BurnIn = c.burnIn;
        if (*c.smooth)
            options.Smoothing = TMetricsOptions::TSmoothing::Parse(c.smooth);
        EXPECT_EQ(c.message, ErrorOf([&] { TRangeMetrics::Compute(*Line(), options, nullptr); }));
    }
    TPatches empty;
    EXPECT_THROW(TRangeMetrics::Compute(empty, TMetricsOptions(), nullptr), std::runtime_error);
}

TEST(TRangeMetrics, PrepareCleansAndSetsTheResolution)
{
    // A and B hold a population in two adjacent years, C and D never.
    TMetricsOptions options;
    auto patches = TRangeMetrics::Prepare(Corners(), options);
    EXPECT_EQ(4, patches->GetNumPatches());
    EXPECT_EQ(2.0, patches->GetResolution());
    options.Threshold = 2;
    options.Resolution = 0.5;
    patches = TRangeMetrics::Prepare(Corners(), options);
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), patches->GetNames());
    EXPECT_EQ(0.5, patches->GetResolution());
    options.Threshold = 3;
    patches = TRangeMetrics::Prepare(Corners(), options);
    EXPECT_EQ((std::vector<std::string>{}), patches->GetNames());
    EXPECT_THROW(TRangeMetrics::Compute(*patches, options, nullptr), std::runtime_error);
    // Patches without a single year: the file has no population section.
    EXPECT_EQ("no population section: no line containing \"Pop. ALL\", or no year line after it", ErrorOf([] {
                  TRangeMetrics::Prepare(MakePatches({{"A", 0, 0, {}}, {"B", 1, 1, {}}}, 1.0), TMetricsOptions());
              }));
}

} // namespace

// A model of 40 years with what blocks must get right at their edges: a
// year that no patch holds (2013), a year without population (2020), a
// patch that ends early, and smoothing windows that reach over all three.
std::unique_ptr<TPatches> Bumpy(unsigned seed, std::optional<double> resolution)
{
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
    auto next = [&state] { // a small LCG is enough for test data
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    auto patches = std::make_unique<TPatches>();
    if (resolution)
        patches->SetResolution(*resolution);
    for (const char* name : {"A", "B", "C", "D", "E", "F"}) {
        auto patch = std::make_unique<TPatch>(name, "", std::floor(next() * 20), std::floor(next() * 20));
        const TYear last = std::string(name) == "E" ? 2010 : 2039;
        for (TYear year = 2000; year <= last; ++year)
            if (year != 2013)
                patch->SetYear(year, year == 2020 || next() < 0.2 ? 0.0 : std::floor(next() * 100));
        patches->AddPatch(std::move(patch));
    }
    return patches;
}

bool SameValue(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// Bearings 0 and 90 order the patches as y and x do: the same values in
// every column, and the along columns are the y (x) columns they project.
TEST(TRangeMetrics, BearingsAlongTheAxesGiveTheAxisTables)
{
    const auto patches = Bumpy(4, 2.5);
    const TBaseline baseline = TRangeMetrics::MakeBaseline(*Bumpy(5, 2.5));
    for (const char* smoothing : {"", "sma:4", "median:3", "exp:5"}) {
        for (const auto& [axis, bearing] : {std::pair{'Y', 0.0}, std::pair{'X', 90.0}}) {
            SCOPED_TRACE(std::string(smoothing) + " bearing " + std::to_string(bearing));
            TMetricsOptions options;
            if (*smoothing)
                options.Smoothing = TMetricsOptions::TSmoothing::Parse(smoothing);
            options.BurnIn = 3;
            options.Edge = 0.3;
            options.Quantiles = {0.1, 0.5, 0.75};
            options.Axis = axis;
            const TModelMetrics byAxis = TRangeMetrics::Compute(*patches, options, &baseline);
            options.Axis = 'X';
            options.Bearing = bearing;
            const TModelMetrics byBearing = TRangeMetrics::Compute(*patches, options, &baseline);
            const std::size_t count = byAxis.Columns.size();
            ASSERT_EQ(count + A::kAlongColumns, byBearing.Columns.size());
            const auto y = axis == 'Y';
            const std::pair<A, std::size_t> kProjected[] = {
                {A::EdgeLowAlongGrid, y ? C::EdgeLowYGrid : C::EdgeLowXGrid},
                {A::EdgeHighAlongGrid, y ? C::EdgeHighYGrid : C::EdgeHighXGrid},
                {A::ShiftAlongKm, y ? C::ShiftYKm : C::ShiftXKm},
                {A::YearlyShiftAlongKmPerYear, y ? C::YearlyShiftYKm : C::YearlyShiftXKm}};
            for (std::size_t i = 0; i < byAxis.Years.size(); ++i) {
                for (std::size_t c = 0; c < count; ++c)
                    EXPECT_TRUE(SameValue(byAxis.Columns[c][i], byBearing.Columns[c][i]))
                        << "column " << c << ", year " << byAxis.Years[i];
                for (const auto& [along, column] : kProjected)
                    EXPECT_TRUE(SameValue(byAxis.Columns[column][i],
                                          byBearing.Columns[TRangeMetrics::AlongColumn(along, 3, true)][i]))
                        << "along column " << along << ", year " << byAxis.Years[i];
            }
        }
    }
}

TEST(TRangeMetrics, BlocksGiveTheWholeTable)
{
    const auto patches = Bumpy(1, std::nullopt);
    const TBaseline baseline = TRangeMetrics::MakeBaseline(*Bumpy(2, std::nullopt));
    for (const char* smoothing : {"", "sma:3", "sma:4", "sma:11", "median:5", "median:6", "exp:3"}) {
        for (const int burnIn : {0, 7, 25}) {
            for (const char* axis : {"x", "y", "45", "200.5"}) {
                TMetricsOptions options;
                if (*smoothing)
                    options.Smoothing = TMetricsOptions::TSmoothing::Parse(smoothing);
                options.BurnIn = burnIn;
                options.SetAxis(axis);
                const TModelMetrics whole = TRangeMetrics::Compute(*patches, options, &baseline);
                for (const std::size_t blockYears : {1, 2, 3, 7, 16}) {
                    SCOPED_TRACE(std::string(smoothing) + " burn-in " + std::to_string(burnIn) + " axis " + std::string(axis) +
                                 ", blocks of " + std::to_string(blockYears));
                    std::vector<TYear> years;
                    std::vector<std::vector<double>> columns(whole.Columns.size());
                    std::vector<std::string> warnings;
                    TRangeMetrics::ComputeInBlocks(*patches, options, &baseline, blockYears, [&](TModelMetrics& block) {
                        EXPECT_LE(block.Years.size(), blockYears);
                        EXPECT_EQ(whole.ResolutionAssumed, block.ResolutionAssumed);
                        years.insert(years.end(), block.Years.begin(), block.Years.end());
                        warnings.insert(warnings.end(), block.Warnings.begin(), block.Warnings.end());
                        ASSERT_EQ(columns.size(), block.Columns.size());
                        for (std::size_t c = 0; c < columns.size(); ++c)
                            columns[c].insert(columns[c].end(), block.Columns[c].begin(), block.Columns[c].end());
                    });
                    ASSERT_EQ(whole.Years, years);
                    EXPECT_EQ(whole.Warnings, warnings);
                    for (std::size_t c = 0; c < columns.size(); ++c)
                        for (std::size_t i = 0; i < years.size(); ++i)
                            EXPECT_TRUE(SameValue(whole.Columns[c][i], columns[c][i]))
                                << "column " << c << ", year " << years[i] << ": " << whole.Columns[c][i]
                                << " whole, " << columns[c][i] << " in blocks";
                }
            }
        }
    }
}

TEST(TRangeMetrics, BlocksFailBeforeTheFirstBlock)
{
    const auto patches = Bumpy(3, 1.0);
    TMetricsOptions options;
    options.BurnIn = 40;
    bool consumed = false;
    EXPECT_THROW(TRangeMetrics::ComputeInBlocks(*patches, options, nullptr, 4,
                                                [&consumed](TModelMetrics&) { consumed = true; }),
                 std::runtime_error);
    EXPECT_FALSE(consumed);
}
