#include "metrics/TRangeMetrics.h"

#include "analysis/TCentroidTools.h"
#include "analysis/TQuantileTools.h"
#include "metrics/TTableWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

namespace quorvel {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t kNoColumn = std::numeric_limits<std::size_t>::max();
using TSmoothing = TMetricsOptions::TSmoothing;

// Exponential smoothing over the years a series lacks: a missing value
// (NaN) stays missing and the smoothed value carries over it, so the years
// after a gap are smoothed again; smoothing starts at the first value. x and
// y independently. Without NaN it is TCentroidTools::ExponentialSmoothing.
std::unique_ptr<TCentroids> ExponentialSmoothingOverGaps(const TCentroids& series, double alpha)
{
    auto smoothed = std::make_unique<TCentroids>("");
    double x = kNaN, y = kNaN;
    auto step = [alpha](double& state, double observed) {
        if (std::isnan(observed))
            return kNaN;
        state = std::isnan(state) ? observed : (observed - state) * alpha + state;
        return state;
    };
    for (const auto& [year, point] : series.GetEntries()) {
        const double sx = step(x, point.X());
        const double sy = step(y, point.Y());
        smoothed->SetCoords(year, TPoint(sx, sy));
    }
    return smoothed;
}

// A window that holds a missing year gives a missing value: the moving
// average's sum is NaN, and MedianSmoothing gives NaN for such a window.
std::unique_ptr<TCentroids> Smooth(const TSmoothing& smoothing, std::unique_ptr<TCentroids> series)
{
    switch (smoothing.Kind) {
    case TSmoothing::TKind::None:
        return series;
    case TSmoothing::TKind::MovingAverage:
        return TCentroidTools::MovingAverage(*series, smoothing.Window);
    case TSmoothing::TKind::Median:
        return TCentroidTools::MedianSmoothing(*series, smoothing.Window);
    case TSmoothing::TKind::Exponential:
        return ExponentialSmoothingOverGaps(*series, 2.0 / (static_cast<double>(smoothing.Window) + 1.0));
    }
    return series;
}

// The windowed smoothers need a full window in both shift series: one
// that fits neither would leave its columns empty without a word.
void RequireWindowFits(const TSmoothing& smoothing, std::size_t shiftYears, std::size_t yearlyYears)
{
    if (smoothing.Kind != TSmoothing::TKind::MovingAverage && smoothing.Kind != TSmoothing::TKind::Median)
        return;
    const auto window = static_cast<std::size_t>(smoothing.Window);
    for (const auto& [years, series] : {std::pair{shiftYears, "range shifts"}, {yearlyYears, "year-to-year shifts"}})
        if (window > years)
            throw std::runtime_error("smoothing window " + std::to_string(window) + " is larger than the " +
                                     std::to_string(years) + " years of " + series);
}

// The displacements of a series of positions, later minus earlier, so that
// a move towards larger x is positive: from the reference position on
// against the reference, and year to year; both smoothed. (The library's
// GetRangeCoordShifts keeps the opposite sign of the Quorvel report.)
struct TShifts {
    std::unique_ptr<TCentroids> FromReference;
    std::unique_ptr<TCentroids> Yearly;
};

TShifts Shifts(const TCentroids& positions, std::size_t reference, const TSmoothing& smoothing)
{
    const auto& entries = positions.GetEntries();
    const TPoint origin = entries[reference].second;
    auto shifts = std::make_unique<TCentroids>("");
    for (std::size_t j = reference; j < entries.size(); ++j)
        shifts->SetCoords(entries[j].first, entries[j].second.Diff(origin));
    return TShifts{Smooth(smoothing, std::move(shifts)),
                   Smooth(smoothing, TCentroidTools::GetYearlyRangeCoordShifts(positions))};
}

std::string YearRange(const std::vector<TYear>& years)
{
    if (years.empty())
        return "no years";
    return std::to_string(years.front()) + " to " + std::to_string(years.back());
}

bool Missing(const TPoint& point)
{
    return std::isnan(point.X()) || std::isnan(point.Y());
}

// | |d| - |d0| | / |d0| in percent.
double PropChange(double d, double d0)
{
    return std::fabs(std::fabs(d) - std::fabs(d0)) / std::fabs(d0) * 100.0;
}

} // namespace

std::vector<std::string> TRangeMetrics::ColumnNames(const TMetricsOptions& options, bool withBaseline)
{
    std::vector<std::string> names{
        "reference_year",
        "resolution_km",
        "total_population",
        "occupied_patches",
        "centroid_x_grid",
        "centroid_y_grid",
        "centroid_x_km",
        "centroid_y_km",
        "mean_x_grid",
        "mean_y_grid",
        "shift_x_km",
        "shift_y_km",
        "shift_distance_km",
        "yearly_shift_x_km_per_year",
        "yearly_shift_y_km_per_year",
        "yearly_shift_distance_km_per_year",
        "edge_low_x_grid",
        "edge_low_y_grid",
        "edge_high_x_grid",
        "edge_high_y_grid",
        "mcp_area_grid2",
        "mcp_area_km2",
        "min_x_grid",
        "max_x_grid",
        "min_y_grid",
        "max_y_grid",
        "median_x_grid",
        "median_y_grid",
    };
    const std::string axis = options.Axis == 'Y' ? "y" : "x";
    for (const std::string& kind :
         {"_" + axis + "_grid", "_shift_" + axis + "_km", "_yearly_shift_" + axis + "_km_per_year"})
        for (const double share : options.Quantiles)
            names.push_back(QuantileName(share) + kind);
    if (withBaseline) {
        for (const char* name : {"baseline_diff_x_km", "baseline_diff_y_km", "prop_initial_shift_x_pct",
                                 "prop_initial_shift_y_pct", "prop_yearly_shift_x_pct", "prop_yearly_shift_y_pct"})
            names.emplace_back(name);
    }
    return names;
}

std::string TRangeMetrics::QuantileName(double share)
{
    char text[64];
    std::string digits(text, std::to_chars(text, text + sizeof text, share, std::chars_format::fixed).ptr);
    digits.erase(0, std::min(digits.find('.') + 1, digits.size()));
    if (digits.size() < 2)
        digits.resize(2, '0');
    return "q" + digits;
}

std::unique_ptr<TPatches> TRangeMetrics::Prepare(std::unique_ptr<TPatches> patches, const TMetricsOptions& options)
{
    // The reader gives a file without "Pop. ALL" line its patches without
    // years, and so does a population section without year lines.
    const auto& map = patches->GetPatchMap();
    if (!map.empty() &&
        std::all_of(map.begin(), map.end(), [](const auto& entry) { return entry.second->GetNumYears() == 0; }))
        throw std::runtime_error("no population section: no line containing \"Pop. ALL\", or no year line after it");
    if (options.Threshold > 0)
        patches = TCentroidTools::CleanPatches(std::move(patches), options.Threshold);
    if (options.Resolution)
        patches->SetResolution(*options.Resolution);
    return patches;
}

TBaseline TRangeMetrics::MakeBaseline(const TPatches& patches)
{
    return TBaseline{std::move(*TCentroidTools::WeightedMeans(patches)), patches.GetResolution()};
}

TModelMetrics TRangeMetrics::Compute(const TPatches& patches, const TMetricsOptions& options,
                                     const TBaseline* baseline)
{
    TModelMetrics metrics;
    metrics.Years = TCentroidTools::MakeYearList(patches);
    const std::vector<TYear>& years = metrics.Years;
    if (years.empty())
        throw std::runtime_error(options.Threshold > 0 ? "no year to analyse: patch cleaning kept no patch with years"
                                                       : "no year to analyse: no patch holds a population value");
    const std::size_t n = years.size();
    if (options.BurnIn < 0 || static_cast<std::size_t>(options.BurnIn) >= n)
        throw std::runtime_error("Range shifts: burn-in " + std::to_string(options.BurnIn) +
                                 " is outside the allowed range 0 to " + std::to_string(n - 1) + " (the series has " +
                                 std::to_string(n) + " years)");
    const auto reference = static_cast<std::size_t>(options.BurnIn);
    const TYear referenceYear = years[reference];
    RequireWindowFits(options.Smoothing, n - reference, n - 1);
    if (baseline != nullptr) {
        if (baseline->Centroids.GetYearList() != years)
            throw std::runtime_error("the years " + YearRange(years) + " differ from the baseline's years " +
                                     YearRange(baseline->Centroids.GetYearList()) + " (--compare needs the same years)");
        if (!options.Resolution && baseline->Resolution != patches.GetResolution())
            throw std::runtime_error("the resolution " + TTableWriter::FormatNumber(patches.GetResolution()) +
                                     " km per grid unit differs from the baseline's " +
                                     TTableWriter::FormatNumber(baseline->Resolution) +
                                     "; give --resolution to use one for both");
    }

    const double r = patches.GetResolution();
    metrics.Resolution = r;
    metrics.ResolutionAssumed = !patches.HasResolution();
    if (metrics.ResolutionAssumed)
        metrics.Warnings.emplace_back("no resolution line; km columns assume 1 km per grid unit; give --resolution");
    const std::int64_t first = years.front();
    const std::vector<double>& quantiles = options.Quantiles;
    const std::size_t q = quantiles.size();
    const std::size_t columnCount =
        kBaseColumns + kQuantileKinds * q + (baseline != nullptr ? std::size_t{kBaselineColumns} : 0);
    metrics.Columns.assign(columnCount, std::vector<double>(n, kNaN));
    auto& columns = metrics.Columns;
    auto at = [first](TYear year) { return static_cast<std::size_t>(std::int64_t{year} - first); };
    // Writes a series of points into two columns (either left out with
    // kNoColumn), scaled by `scale`, and optionally the length of the
    // scaled point into a third.
    auto put = [&](const TCentroids& series, std::size_t xColumn, std::size_t yColumn, double scale,
                   std::size_t distanceColumn = kNoColumn) {
        for (const auto& [year, point] : series.GetEntries()) {
            const double x = scale * point.X();
            const double y = scale * point.Y();
            if (xColumn != kNoColumn)
                columns[xColumn][at(year)] = x;
            if (yColumn != kNoColumn)
                columns[yColumn][at(year)] = y;
            if (distanceColumn != kNoColumn)
                columns[distanceColumn][at(year)] = std::hypot(x, y);
        }
    };

    for (std::size_t i = 0; i < n; ++i) {
        columns[ReferenceYear][i] = referenceYear;
        columns[ResolutionKm][i] = r;
        columns[TotalPopulation][i] = TCentroidTools::SumPopulations(patches, years[i]);
        columns[OccupiedPatches][i] =
            static_cast<double>(TCentroidTools::GetNonzeroPoints(patches, years[i]).size());
    }

    const auto weighted = TCentroidTools::WeightedMeans(patches);
    const auto& centroids = weighted->GetEntries();
    put(*weighted, CentroidXGrid, CentroidYGrid, 1.0);
    put(*weighted, CentroidXKm, CentroidYKm, r);
    put(*TCentroidTools::Means(patches), MeanXGrid, MeanYGrid, 1.0);

    if (Missing(centroids[reference].second))
        metrics.Warnings.push_back("reference year " + std::to_string(referenceYear) +
                                   " has no population; the shift_* and q*_shift_* columns are empty");
    const TShifts shifts = Shifts(*weighted, reference, options.Smoothing);
    put(*shifts.FromReference, ShiftXKm, ShiftYKm, r, ShiftDistanceKm);
    put(*shifts.Yearly, YearlyShiftXKm, YearlyShiftYKm, r, YearlyShiftDistanceKm);

    const char axis = options.Axis;
    put(*TCentroidTools::GetSubpopulationWeightedMeans(patches, options.Edge, axis, true), EdgeLowXGrid,
        EdgeLowYGrid, 1.0);
    put(*TCentroidTools::GetSubpopulationWeightedMeans(patches, options.Edge, axis, false), EdgeHighXGrid,
        EdgeHighYGrid, 1.0);

    const std::vector<double> areas = TCentroidTools::GetMCPAreas(patches);
    for (std::size_t i = 0; i < n && i < areas.size(); ++i) {
        // No occupied patch is no range, not a range of area 0.
        if (columns[OccupiedPatches][i] == 0.0)
            continue;
        columns[McpAreaGrid2][i] = areas[i];
        columns[McpAreaKm2][i] = areas[i] * r * r;
    }

    // Extent, median and quantiles: one call takes every share, so the
    // populations are read once for all of them.
    std::vector<double> shares{0.0, 1.0, 0.5};
    shares.insert(shares.end(), quantiles.begin(), quantiles.end());
    const std::vector<TCentroids> byShare = TQuantileTools::GetWeightedQuantiles(patches, shares);
    put(byShare[0], MinXGrid, MinYGrid, 1.0);
    put(byShare[1], MaxXGrid, MaxYGrid, 1.0);
    put(byShare[2], MedianXGrid, MedianYGrid, 1.0);
    // The quantile columns hold the coordinate along the axis; the shifts
    // are those of the centroid: later minus earlier, smoothed alike.
    const auto xOnAxis = [axis](std::size_t column) { return axis == 'X' ? column : kNoColumn; };
    const auto yOnAxis = [axis](std::size_t column) { return axis == 'X' ? kNoColumn : column; };
    for (std::size_t k = 0; k < q; ++k) {
        const TCentroids& series = byShare[3 + k];
        const std::size_t grid = QuantileColumn(QuantileGrid, k, q);
        const std::size_t shift = QuantileColumn(QuantileShiftKm, k, q);
        const std::size_t yearly = QuantileColumn(QuantileYearlyShiftKm, k, q);
        put(series, xOnAxis(grid), yOnAxis(grid), 1.0);
        const TShifts quantileShifts = Shifts(series, reference, options.Smoothing);
        put(*quantileShifts.FromReference, xOnAxis(shift), yOnAxis(shift), r);
        put(*quantileShifts.Yearly, xOnAxis(yearly), yOnAxis(yearly), r);
    }

    if (baseline != nullptr) {
        // This model minus the baseline, like every difference here.
        put(*TCentroidTools::GetDiffs(*weighted, baseline->Centroids), BaselineColumn(BaselineDiffXKm, q),
            BaselineColumn(BaselineDiffYKm, q), r);
        const auto& other = baseline->Centroids.GetEntries();
        // d(y) = this model's centroid minus the baseline's in the reference
        // year; the change of |d| since the reference year, per axis.
        const TPoint base = other[reference].second;
        if (Missing(base))
            metrics.Warnings.push_back("the baseline has no population in the reference year " +
                                       std::to_string(referenceYear) + "; the prop_initial_shift_* columns are empty");
        const TPoint d0 = centroids[reference].second.Diff(base);
        for (std::size_t j = reference; j < n; ++j) {
            const TPoint d = centroids[j].second.Diff(base);
            columns[BaselineColumn(PropInitialShiftXPct, q)][j] = PropChange(d.X(), d0.X());
            columns[BaselineColumn(PropInitialShiftYPct, q)][j] = PropChange(d.Y(), d0.Y());
        }
        // This model's step from the year before over its gap to the
        // baseline in the year.
        for (std::size_t j = 1; j < n; ++j) {
            const TPoint step = centroids[j].second.Diff(centroids[j - 1].second);
            const TPoint gap = centroids[j].second.Diff(other[j].second);
            columns[BaselineColumn(PropYearlyShiftXPct, q)][j] = step.X() / gap.X() * 100.0;
            columns[BaselineColumn(PropYearlyShiftYPct, q)][j] = step.Y() / gap.Y() * 100.0;
        }
    }
    return metrics;
}

} // namespace quorvel
