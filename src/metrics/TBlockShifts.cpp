#include "metrics/TBlockShifts.h"

#include "analysis/TCentroidTools.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace quorvel {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using TSmoothing = TMetricsOptions::TSmoothing;

// Exponential smoothing over the years a series lacks: a missing value
// (NaN) stays missing and the smoothed value carries over it, so the years
// after a gap are smoothed again; smoothing starts at the first value. x and
// y independently. Without NaN it is TCentroidTools::ExponentialSmoothing.
// `state` goes on where the series' earlier part left it.
std::unique_ptr<TCentroids> ExponentialSmoothingOverGaps(const TCentroids& series, double alpha,
                                                         TBlockShifts::TSmootherState& state)
{
    auto smoothed = std::make_unique<TCentroids>("");
    smoothed->Reserve(series.GetNumYears());
    auto step = [alpha](double& value, double observed) {
        if (std::isnan(observed))
            return kNaN;
        value = std::isnan(value) ? observed : (observed - value) * alpha + value;
        return value;
    };
    for (const auto& [year, point] : series.GetEntries()) {
        const double sx = step(state.X, point.X());
        const double sy = step(state.Y, point.Y());
        smoothed->SetCoords(year, TPoint(sx, sy));
    }
    return smoothed;
}

// A window that holds a missing year gives a missing value: the moving
// average's sum is NaN, and MedianSmoothing gives NaN for such a window.
std::unique_ptr<TCentroids> Smooth(const TSmoothing& smoothing, std::unique_ptr<TCentroids> series,
                                   TBlockShifts::TSmootherState& state, const TRangeMetrics::TCheckpoint& checkpoint)
{
    switch (smoothing.Kind) {
    case TSmoothing::TKind::None:
        return series;
    case TSmoothing::TKind::MovingAverage:
        return TCentroidTools::MovingAverage(*series, smoothing.Window, checkpoint);
    case TSmoothing::TKind::Median:
        return TCentroidTools::MedianSmoothing(*series, smoothing.Window, checkpoint);
    case TSmoothing::TKind::Exponential:
        return ExponentialSmoothingOverGaps(*series, 2.0 / (static_cast<double>(smoothing.Window) + 1.0), state);
    }
    return series;
}

// The entries of `series` from position `start` to `end` - 1.
std::unique_ptr<TCentroids> Slice(const TCentroids& series, std::size_t start, std::size_t end)
{
    const auto& entries = series.GetEntries();
    auto slice = std::make_unique<TCentroids>("");
    slice->Reserve(end - start);
    for (std::size_t k = start; k < end; ++k)
        slice->SetCoords(entries[k].first, entries[k].second);
    return slice;
}

} // namespace

bool TBlockShifts::IsWindowed(const TSmoothing& smoothing)
{
    return smoothing.Kind == TSmoothing::TKind::MovingAverage || smoothing.Kind == TSmoothing::TKind::Median;
}

void TBlockShifts::RequireWindowFits(const TSmoothing& smoothing, std::size_t shiftYears, std::size_t yearlyYears)
{
    if (!IsWindowed(smoothing))
        return;
    const auto window = static_cast<std::size_t>(smoothing.Window);
    for (const auto& [years, series] : {std::pair{shiftYears, "range shifts"}, {yearlyYears, "year-to-year shifts"}})
        if (window > years)
            throw std::runtime_error("smoothing window " + std::to_string(window) + " is larger than the " +
                                     std::to_string(years) + " years of " + series);
}

TBlockShifts TBlockShifts::Compute(const TCentroids& positions, std::size_t lo, std::size_t first, std::size_t last,
                                   const TPoint& origin, std::size_t reference, const TSmoothing& smoothing,
                                   TSmootherState* states, const TRangeMetrics::TCheckpoint& checkpoint)
{
    const auto& entries = positions.GetEntries();
    const bool carried = smoothing.Kind == TSmoothing::TKind::Exponential;
    std::size_t from = carried ? first : lo;
    std::size_t to = carried ? last : lo + entries.size();
    if (IsWindowed(smoothing)) {
        // A window of w stands under its entry h = (w - 1) / 2.
        const auto w = static_cast<std::size_t>(smoothing.Window);
        const std::size_t h = (w - 1) / 2;
        from = std::max(from, first > h ? first - h : 0);
        to = std::min(to, last + (w - 1 - h));
    }
    auto shifts = std::make_unique<TCentroids>("");
    for (std::size_t j = std::max(reference, from); j < to; ++j)
        shifts->SetCoords(entries[j - lo].first, entries[j - lo].second.Diff(origin));
    // The year-to-year shift of the first year needs the year before.
    const std::size_t yearlyFrom = from > lo ? from - 1 : lo;
    auto yearly = TCentroidTools::GetYearlyRangeCoordShifts(
        yearlyFrom == lo && to == lo + entries.size() ? positions : *Slice(positions, yearlyFrom - lo, to - lo));
    return TBlockShifts{Smooth(smoothing, std::move(shifts), states[0], checkpoint),
                        Smooth(smoothing, std::move(yearly), states[1], checkpoint)};
}

} // namespace quorvel
