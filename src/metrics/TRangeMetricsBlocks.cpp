#include "metrics/TRangeMetrics.h"

#include "analysis/TCentroidTools.h"
#include "analysis/TQuantileTools.h"
#include "geometry/TPointTools.h"
#include "metrics/TBlockShifts.h"
#include "metrics/TTableWriter.h"
#include "metrics/TYearlySums.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>

// The metrics of a model, computed block by block: the year-by-year columns
// from the block's own years, the shifts and their smoothing from the
// block's years and a margin around them, and what the blocks share (the
// reference positions, the exponential smoother's state) carried over.

namespace quorvel {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t kNoColumn = std::numeric_limits<std::size_t>::max();
using TSmoothing = TMetricsOptions::TSmoothing;
using TCheckpoint = TRangeMetrics::TCheckpoint;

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

// What every block of one model shares, found once from the whole model.
struct TModelPlan {
    std::vector<TYear> Years;
    std::size_t Reference = 0; // position of the reference year
    double Resolution = 1.0;
    bool ResolutionAssumed = false;
    std::size_t ColumnCount = 0;
    TPoint ReferenceCentroid;
    std::vector<std::string> Warnings;
};

// What a block hands on to the blocks after it.
struct TCarry {
    // Of the centroid, then of each quantile: from the reference, yearly.
    std::vector<TBlockShifts::TSmootherState> Smoothers;
    // Each quantile's position in the reference year, once a block held it.
    std::optional<std::vector<TPoint>> ReferenceQuantiles;
};

TModelPlan MakePlan(const TPatches& patches, const TMetricsOptions& options, const TBaseline* baseline)
{
    TModelPlan plan;
    plan.Years = TCentroidTools::MakeYearList(patches);
    const std::vector<TYear>& years = plan.Years;
    if (years.empty())
        throw std::runtime_error(options.Threshold > 0 ? "no year to analyse: patch cleaning kept no patch with years"
                                                       : "no year to analyse: no patch holds a population value");
    const std::size_t n = years.size();
    if (options.BurnIn < 0 || static_cast<std::size_t>(options.BurnIn) >= n)
        throw std::runtime_error("Range shifts: burn-in " + std::to_string(options.BurnIn) +
                                 " is outside the allowed range 0 to " + std::to_string(n - 1) + " (the series has " +
                                 std::to_string(n) + " years)");
    plan.Reference = static_cast<std::size_t>(options.BurnIn);
    const TYear referenceYear = years[plan.Reference];
    TBlockShifts::RequireWindowFits(options.Smoothing, n - plan.Reference, n - 1);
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
    plan.Resolution = patches.GetResolution();
    plan.ResolutionAssumed = !patches.HasResolution();
    if (plan.ResolutionAssumed)
        plan.Warnings.emplace_back("no resolution line; km columns assume 1 km per grid unit; give --resolution");
    const std::size_t q = options.Quantiles.size();
    plan.ColumnCount = TRangeMetrics::kBaseColumns + TRangeMetrics::kQuantileKinds * q +
                       (baseline != nullptr ? std::size_t{TRangeMetrics::kBaselineColumns} : 0) +
                       (options.Bearing ? std::size_t{TRangeMetrics::kAlongColumns} : 0);
    // The one-year form sums in the order the series form does.
    plan.ReferenceCentroid = TCentroidTools::WeightedMeans(patches, referenceYear);
    if (Missing(plan.ReferenceCentroid)) {
        // A population whose centroid is still no number holds a coordinate
        // or population that is infinite or not a number.
        const bool populated = TCentroidTools::SumPopulations(patches, referenceYear) != 0.0;
        plan.Warnings.push_back("reference year " + std::to_string(referenceYear) +
                                (populated ? " has no centroid (a coordinate or population is not a finite number)"
                                           : " has no population") +
                                "; the shift_* and q*_shift_* columns are empty");
    }
    if (baseline != nullptr && Missing(baseline->Centroids.GetEntries()[plan.Reference].second))
        plan.Warnings.push_back("the baseline has no population in the reference year " +
                                std::to_string(referenceYear) + "; the prop_initial_shift_* columns are empty");
    return plan;
}

// The patches with only the years from `first` to `last`; every patch is
// kept, so orders by location stay those of the whole model.
std::unique_ptr<TPatches> CopyYears(const TPatches& patches, TYear first, TYear last)
{
    auto copy = std::make_unique<TPatches>();
    std::vector<double> run;
    for (const auto& [name, patch] : patches.GetPatchMap()) {
        auto clone = patch->ShallowClone();
        std::int64_t runStart = first;
        auto flush = [&] {
            if (!run.empty())
                clone->SetYears(static_cast<TYear>(runStart), run.data(), run.size());
            run.clear();
        };
        for (std::int64_t year = first; year <= last; ++year) {
            const auto y = static_cast<TYear>(year);
            if (!patch->HasYear(y)) {
                flush();
                continue;
            }
            if (run.empty())
                runStart = year;
            run.push_back(patch->GetYear(y));
        }
        flush();
        copy->AddPatch(std::move(clone));
    }
    if (patches.HasResolution())
        copy->SetResolution(patches.GetResolution());
    return copy;
}

bool AnyPatchHolds(const TPatches& patches, TYear year)
{
    const auto& map = patches.GetPatchMap();
    return std::any_of(map.begin(), map.end(), [year](const auto& entry) { return entry.second->HasYear(year); });
}

// The rows of positions first to last - 1 from `model`, whose years are
// those of the plan from position lo on: the whole model, or a copy of the
// block's years and its margin.
void ComputeBlock(const TPatches& model, std::size_t lo, std::size_t first, std::size_t last,
                  const TModelPlan& plan, const TMetricsOptions& options, const TBaseline* baseline, TCarry& carry,
                  TModelMetrics& metrics, const TCheckpoint& checkpoint)
{
    using M = TRangeMetrics;
    metrics.Resolution = plan.Resolution;
    metrics.ResolutionAssumed = plan.ResolutionAssumed;
    metrics.Years.assign(plan.Years.begin() + static_cast<std::ptrdiff_t>(first),
                         plan.Years.begin() + static_cast<std::ptrdiff_t>(last));
    const std::size_t n = last - first;
    const std::size_t reference = plan.Reference;
    const double r = plan.Resolution;
    const std::vector<double>& quantiles = options.Quantiles;
    const std::size_t q = quantiles.size();
    metrics.Columns.assign(plan.ColumnCount, std::vector<double>(n, kNaN));
    auto& columns = metrics.Columns;
    const std::int64_t firstYear = plan.Years[first];
    const std::int64_t lastYear = plan.Years[last - 1];
    auto inBlock = [&](TYear year) { return year >= firstYear && year <= lastYear; };
    auto at = [firstYear](TYear year) { return static_cast<std::size_t>(std::int64_t{year} - firstYear); };
    // Writes the block's years of a series of points into two columns
    // (either left out with kNoColumn), scaled by `scale`, and optionally
    // the length of the scaled point into a third.
    auto put = [&](const TCentroids& series, std::size_t xColumn, std::size_t yColumn, double scale,
                   std::size_t distanceColumn = kNoColumn) {
        for (const auto& [year, point] : series.GetEntries()) {
            if (!inBlock(year))
                continue;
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

    std::fill(columns[M::ReferenceYear].begin(), columns[M::ReferenceYear].end(), plan.Years[reference]);
    std::fill(columns[M::ResolutionKm].begin(), columns[M::ResolutionKm].end(), r);
    // The totals, the occupied counts, the weighted centroids and the mean
    // locations of the model's years in one pass over each patch's years.
    const TYearlySums sums = TYearlySums::Of(model);
    std::vector<double>& occupied = columns[M::OccupiedPatches];
    for (std::size_t i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(std::int64_t{plan.Years[first + i]} - sums.First);
        columns[M::TotalPopulation][i] = sums.Total[k];
        occupied[i] = static_cast<double>(sums.Count[k]);
    }
    const std::unique_ptr<TCentroids> weighted = sums.WeightedMeans(model);
    const auto& centroids = weighted->GetEntries();
    put(*weighted, M::CentroidXGrid, M::CentroidYGrid, 1.0);
    put(*weighted, M::CentroidXKm, M::CentroidYKm, r);
    put(*sums.Means(model), M::MeanXGrid, M::MeanYGrid, 1.0);

    const TBlockShifts shifts = TBlockShifts::Compute(*weighted, lo, first, last, plan.ReferenceCentroid, reference, options.Smoothing,
                                  &carry.Smoothers[0], checkpoint);
    put(*shifts.FromReference, M::ShiftXKm, M::ShiftYKm, r, M::ShiftDistanceKm);
    put(*shifts.Yearly, M::YearlyShiftXKm, M::YearlyShiftYKm, r, M::YearlyShiftDistanceKm);

    const char axis = options.Axis;
    // Along a bearing, patches are ordered by their projection on its
    // direction; the edge centroids are points all the same.
    const std::optional<TPoint> direction =
        options.Bearing ? std::optional(TPointTools::BearingDirection(*options.Bearing)) : std::nullopt;
    const TCentroidTools::TEdgeCentroids edges =
        direction ? TCentroidTools::GetEdgeWeightedMeansAlong(model, options.Edge, *direction)
                  : TCentroidTools::GetEdgeWeightedMeans(model, options.Edge, axis);
    put(*edges.Low, M::EdgeLowXGrid, M::EdgeLowYGrid, 1.0);
    put(*edges.High, M::EdgeHighXGrid, M::EdgeHighYGrid, 1.0);

    const std::vector<double> areas = TCentroidTools::GetMCPAreas(model);
    for (std::size_t i = 0; i < n && first + i - lo < areas.size(); ++i) {
        // No occupied patch is no range, not a range of area 0.
        if (occupied[i] == 0.0)
            continue;
        columns[M::McpAreaGrid2][i] = areas[first + i - lo];
        columns[M::McpAreaKm2][i] = areas[first + i - lo] * r * r;
    }

    // Extent, median and quantiles: one call takes every share, so the
    // populations are read once for all of them.
    std::vector<double> shares{0.0, 1.0, 0.5};
    shares.insert(shares.end(), quantiles.begin(), quantiles.end());
    const std::vector<TCentroids> byShare = TQuantileTools::GetWeightedQuantiles(model, shares);
    put(byShare[0], M::MinXGrid, M::MinYGrid, 1.0);
    put(byShare[1], M::MaxXGrid, M::MaxYGrid, 1.0);
    put(byShare[2], M::MedianXGrid, M::MedianYGrid, 1.0);
    // Along a bearing the quantiles are those of the patches' projections,
    // carried as the x of a series whose y is 0.
    std::vector<TCentroids> alongShare;
    if (direction) {
        const std::vector<std::vector<double>> along =
            TQuantileTools::GetWeightedQuantilesAlong(model, quantiles, *direction);
        const auto& years = byShare[0].GetEntries();
        for (const std::vector<double>& values : along) {
            TCentroids& series = alongShare.emplace_back("");
            series.Reserve(years.size());
            for (std::size_t i = 0; i < years.size(); ++i)
                series.SetCoords(years[i].first, TPoint(values[i], 0.0));
        }
    }
    const auto quantileSeries = [&](std::size_t k) -> const TCentroids& {
        return direction ? alongShare[k] : byShare[3 + k];
    };
    if (!carry.ReferenceQuantiles && reference >= lo && reference - lo < centroids.size()) {
        carry.ReferenceQuantiles.emplace();
        for (std::size_t k = 0; k < q; ++k)
            carry.ReferenceQuantiles->push_back(quantileSeries(k).GetEntries()[reference - lo].second);
    }
    // The quantile columns hold the coordinate along the axis; the shifts
    // are those of the centroid: later minus earlier, smoothed alike. A
    // block before the reference year has no shift from it.
    const bool onX = direction || axis == 'X';
    const auto xOnAxis = [onX](std::size_t column) { return onX ? column : kNoColumn; };
    const auto yOnAxis = [onX](std::size_t column) { return onX ? kNoColumn : column; };
    for (std::size_t k = 0; k < q; ++k) {
        const TCentroids& series = quantileSeries(k);
        const std::size_t grid = M::QuantileColumn(M::QuantileGrid, k, q);
        const std::size_t shift = M::QuantileColumn(M::QuantileShiftKm, k, q);
        const std::size_t yearly = M::QuantileColumn(M::QuantileYearlyShiftKm, k, q);
        put(series, xOnAxis(grid), yOnAxis(grid), 1.0);
        const TPoint origin = carry.ReferenceQuantiles ? (*carry.ReferenceQuantiles)[k] : TPoint(kNaN, kNaN);
        const TBlockShifts quantileShifts = TBlockShifts::Compute(series, lo, first, last, origin, reference, options.Smoothing,
                                              &carry.Smoothers[2 + 2 * k], checkpoint);
        put(*quantileShifts.FromReference, xOnAxis(shift), yOnAxis(shift), r);
        put(*quantileShifts.Yearly, xOnAxis(yearly), yOnAxis(yearly), r);
    }

    if (baseline != nullptr) {
        // This model minus the baseline, like every difference here.
        put(*TCentroidTools::GetDiffs(*weighted, baseline->Centroids), M::BaselineColumn(M::BaselineDiffXKm, q),
            M::BaselineColumn(M::BaselineDiffYKm, q), r);
        const auto& other = baseline->Centroids.GetEntries();
        // d(y) = this model's centroid minus the baseline's in the reference
        // year; the change of |d| since the reference year, per axis.
        const TPoint base = other[reference].second;
        const TPoint d0 = plan.ReferenceCentroid.Diff(base);
        for (std::size_t j = std::max(reference, first); j < last; ++j) {
            const TPoint d = centroids[j - lo].second.Diff(base);
            columns[M::BaselineColumn(M::PropInitialShiftXPct, q)][j - first] = PropChange(d.X(), d0.X());
            columns[M::BaselineColumn(M::PropInitialShiftYPct, q)][j - first] = PropChange(d.Y(), d0.Y());
        }
        // This model's step from the year before over its gap to the
        // baseline in the year.
        for (std::size_t j = std::max<std::size_t>(1, first); j < last; ++j) {
            const TPoint step = centroids[j - lo].second.Diff(centroids[j - 1 - lo].second);
            const TPoint gap = centroids[j - lo].second.Diff(other[j].second);
            columns[M::BaselineColumn(M::PropYearlyShiftXPct, q)][j - first] = step.X() / gap.X() * 100.0;
            columns[M::BaselineColumn(M::PropYearlyShiftYPct, q)][j - first] = step.Y() / gap.Y() * 100.0;
        }
    }

    if (direction) {
        // Projections of the x and y columns already written (the shifts
        // smoothed), so along 0 or 90 degrees they are those columns' y or x.
        const bool withBaseline = baseline != nullptr;
        const auto project = [&](std::size_t xColumn, std::size_t yColumn, M::TAlongColumn along) {
            std::vector<double>& into = columns[M::AlongColumn(along, q, withBaseline)];
            for (std::size_t i = 0; i < n; ++i)
                into[i] = TPointTools::Along(TPoint(columns[xColumn][i], columns[yColumn][i]), *direction);
        };
        project(M::EdgeLowXGrid, M::EdgeLowYGrid, M::EdgeLowAlongGrid);
        project(M::EdgeHighXGrid, M::EdgeHighYGrid, M::EdgeHighAlongGrid);
        project(M::ShiftXKm, M::ShiftYKm, M::ShiftAlongKm);
        project(M::YearlyShiftXKm, M::YearlyShiftYKm, M::YearlyShiftAlongKmPerYear);
    }
}

} // namespace

TModelMetrics TRangeMetrics::Compute(const TPatches& patches, const TMetricsOptions& options,
                                     const TBaseline* baseline, const TCheckpoint& checkpoint)
{
    TModelMetrics metrics;
    ComputeInBlocks(
        patches, options, baseline, std::numeric_limits<std::size_t>::max(),
        [&metrics](TModelMetrics& block) { metrics = std::move(block); }, checkpoint);
    return metrics;
}

void TRangeMetrics::ComputeInBlocks(const TPatches& patches, const TMetricsOptions& options,
                                    const TBaseline* baseline, std::size_t blockYears,
                                    const std::function<void(TModelMetrics&)>& consume,
                                    const TCheckpoint& checkpoint)
{
    TModelPlan plan = MakePlan(patches, options, baseline);
    const std::size_t n = plan.Years.size();
    TCarry carry;
    carry.Smoothers.resize(2 + 2 * options.Quantiles.size());
    blockYears = std::max<std::size_t>(1, blockYears);
    // A windowed smoother reads up to half a window (w / 2) on either side
    // of a year; a year-to-year shift reads the year before that.
    const std::size_t margin =
        TBlockShifts::IsWindowed(options.Smoothing) ? static_cast<std::size_t>(options.Smoothing.Window) / 2 + 1 : 1;
    for (std::size_t first = 0; first < n; first += blockYears) {
        const std::size_t last = std::min(n, first + blockYears);
        std::size_t lo = first > margin ? first - margin : 0;
        std::size_t hi = std::min(n, last + margin);
        // The copy's year list runs from the first to the last year a patch
        // holds: widen the copy over years that no patch holds.
        while (lo > 0 && !AnyPatchHolds(patches, plan.Years[lo]))
            --lo;
        while (hi < n && !AnyPatchHolds(patches, plan.Years[hi - 1]))
            ++hi;
        // A block that reads every year (the whole model in one block) reads
        // the model itself.
        std::unique_ptr<TPatches> copy;
        if (lo > 0 || hi < n)
            copy = CopyYears(patches, plan.Years[lo], plan.Years[hi - 1]);
        TModelMetrics metrics;
        ComputeBlock(copy ? *copy : patches, lo, first, last, plan, options, baseline, carry, metrics, checkpoint);
        if (first == 0)
            metrics.Warnings = plan.Warnings;
        consume(metrics);
    }
}

} // namespace quorvel
