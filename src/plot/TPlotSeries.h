#pragma once

#include "model/TYear.h"

#include <limits>
#include <string>
#include <vector>

namespace quorvel {

// What the figure shows of one model: its values per year (NaN where a
// value does not exist) and how its km values were made.
struct TPlotSeries {
    std::string Name; // the file, as given
    std::vector<TYear> Years;
    std::vector<double> CentroidX; // grid units
    std::vector<double> CentroidY;
    std::vector<double> ShiftDistanceKm;
    std::vector<double> AreaKm2;
    // Signed shift from the reference year along the figure's axis.
    std::vector<double> AlongKm;
    // Per quantile of the content's EdgeNames, the position along the axis
    // (grid units) below which that share of the population lives.
    std::vector<std::vector<double>> EdgesGrid;
    // The model's scenario; empty when the models are not grouped.
    std::string Group;
    // Kilometres per grid unit behind the km values.
    double Resolution = 1.0;
    // The resolution is the assumed 1 km per grid unit, not a known one.
    bool ResolutionAssumed = false;
    // The year shifts are measured from; NaN when unknown.
    double ReferenceYear = std::numeric_limits<double>::quiet_NaN();
};

} // namespace quorvel
