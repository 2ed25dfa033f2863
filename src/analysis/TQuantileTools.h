#pragma once

#include "model/TCentroids.h"
#include "model/TPatches.h"
#include "model/TPoint.h"

#include <vector>

namespace quorvel {

// Population-weighted quantiles of the patches' coordinates, year by year:
// quantile edges of a range, its occupied extent and its weighted median
// centre. Operations read their inputs only.
class TQuantileTools {
public:
    // For each share P, a series named "" with one point per year of
    // TCentroidTools::MakeYearList: the P-quantile of x and, independently,
    // of y. The P-quantile of a coordinate is the first coordinate at which
    // the cumulative share of the year's population, walking the occupied
    // patches (population above 0) in ascending coordinate, is at least P.
    // Patches at the same coordinate are one step, and the result is always
    // the coordinate of an occupied patch, never a value between two: with
    // populations 1, 1, 2 at x = 0, 1, 2 the shares are 0.25, 0.5 and 1, so
    // P = 0.05 gives 0, P = 0.5 gives 1 (exactly on the step) and P = 0.95
    // gives 2. P = 0 gives the smallest and P = 1 the largest coordinate of
    // an occupied patch (the occupied extent), P = 0.5 the weighted median
    // centre. With whole-number populations this is R's
    // quantile(rep(x, population), P, type = 1). The share is the cumulative
    // population divided by the total summed in the same order, so a P given
    // in decimals that a step reaches exactly counts as reached.
    //
    // A coordinate is NaN for a year without occupied patch, and for a year
    // in which a patch whose coordinate is NaN is occupied (it cannot be
    // placed). One sort per axis serves every year: O(n log n) for n
    // patches, plus O(n) per year and axis. Memory beyond the result: 32 MB
    // at most, the populations of a block of years (one block up to 4
    // million values). Throws std::runtime_error for a share outside 0 to 1
    // (or NaN).
    static std::vector<TCentroids> GetWeightedQuantiles(const TPatches& patches, const std::vector<double>& shares);
    // The same quantiles of the patches' position along `direction`
    // (TPointTools::Along; a unit vector from TPointTools::BearingDirection):
    // result[share][i] for year i of MakeYearList. Along (1, 0) and (0, 1)
    // they are the x and the y of GetWeightedQuantiles, value for value.
    static std::vector<std::vector<double>> GetWeightedQuantilesAlong(const TPatches& patches,
                                                                      const std::vector<double>& shares,
                                                                      const TPoint& direction);
};

} // namespace quorvel
