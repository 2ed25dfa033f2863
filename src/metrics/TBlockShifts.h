#pragma once

#include "metrics/TMetricsOptions.h"
#include "metrics/TRangeMetrics.h"
#include "model/TCentroids.h"
#include "model/TPoint.h"

#include <cstddef>
#include <limits>
#include <memory>

namespace quorvel {

// The displacements of a series of positions within one block of a model's
// years, later minus earlier, so that a move towards larger x is positive:
// from the reference position on against the reference, and year to year;
// both smoothed. (The library's GetRangeCoordShifts keeps the opposite sign
// of the Quorvel report.)
class TBlockShifts {
public:
    using TSmoothing = TMetricsOptions::TSmoothing;

    // Where the exponential smoother of one series stands, x and y: NaN
    // before its first value. A block hands it on to the block after it.
    struct TSmootherState {
        double X = std::numeric_limits<double>::quiet_NaN();
        double Y = std::numeric_limits<double>::quiet_NaN();
    };

    std::unique_ptr<TCentroids> FromReference;
    std::unique_ptr<TCentroids> Yearly;

    // `positions` holds the years from position `lo` of the model on; the
    // block's rows are positions `first` to `last` - 1. The windowed
    // smoothers read the margin around the block, only as far as the
    // windows centred in the block reach, so no window outside it is
    // smoothed; the exponential smoother has read the years before it in
    // the block before and goes on from its state instead (`states`: the
    // shifts' and the yearly shifts'), and must stop at the block's end for
    // the same reason.
    static TBlockShifts Compute(const TCentroids& positions, std::size_t lo, std::size_t first, std::size_t last,
                                const TPoint& origin, std::size_t reference, const TSmoothing& smoothing,
                                TSmootherState* states, const TRangeMetrics::TCheckpoint& checkpoint);

    // Whether the smoothing takes a window around each year (moving
    // average, median).
    static bool IsWindowed(const TSmoothing& smoothing);
    // The windowed smoothers need a full window in both shift series: one
    // that fits neither would leave its columns empty without a word
    // (std::runtime_error).
    static void RequireWindowFits(const TSmoothing& smoothing, std::size_t shiftYears, std::size_t yearlyYears);
};

} // namespace quorvel
