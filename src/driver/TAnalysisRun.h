#pragma once

#include "driver/TReport.h"
#include "driver/TRunSettings.h"
#include "model/TCentroids.h"
#include "model/TPatches.h"
#include "model/TPoint.h"

#include <functional>
#include <memory>

namespace quorvel {

// The program's one fixed analysis: load, optionally clean, weighted
// centroids, range shifts after the burn-in, optional smoothing, and the
// report. Lines up to "Resolution(km)" are written while the analysis runs;
// an error (std::runtime_error) leaves them written and stops the report.
class TAnalysisRun {
public:
    // What the report shows after its first lines: the weighted centroids,
    // the (smoothed) shifts from the reference year and the initial
    // coordinates, the centroid of the first year of the shifts.
    struct TShifts {
        std::unique_ptr<TCentroids> Centroids;
        std::unique_ptr<TCentroids> Shifts;
        TPoint Initial;
    };

    static void Execute(const TRunSettings& settings, TReport& report);

    // The analysis of Execute on patches loaded (and cleaned) already, so that
    // bindings give the report's numbers unformatted. Throws
    // std::runtime_error with the messages of Execute. `checkpoint`, when
    // set, is called every few milliseconds of smoothing; what it throws
    // stops the work (interrupts).
    static TShifts ComputeShifts(const TPatches& patches, const TRunSettings& settings,
                                 const std::function<void()>& checkpoint = {});
};

} // namespace quorvel
