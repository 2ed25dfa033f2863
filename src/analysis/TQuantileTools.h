#pragma once

#include "model/TPatches.h"

#include <vector>

namespace quorvel {

// Population-weighted quantiles of the patches' coordinates along one axis,
// year by year: quantile edges of a range, its occupied extent and its
// weighted median. Operations read their inputs only.
class TQuantileTools {
public:
    // For each share P and every year of TCentroidTools::MakeYearList: the
    // first coordinate along `axis` ('X' for x, any other character for y)
    // at which the cumulative share of the year's population, walking the
    // occupied patches (population above 0) in ascending coordinate, is at
    // least P. Patches at the same coordinate are one step, and the result
    // is always the coordinate of an occupied patch, never a value between
    // two: with populations 1, 1, 2 at x = 0, 1, 2 the shares are 0.25,
    // 0.5 and 1, so P = 0.05 gives 0, P = 0.5 gives 1 (exactly on the step)
    // and P = 0.95 gives 2. P = 0 gives the smallest and P = 1 the largest
    // coordinate of an occupied patch (the occupied extent), P = 0.5 the
    // weighted median. With whole-number populations this is R's
    // quantile(rep(x, population), P, type = 1).
    //
    // Result[k][i] belongs to shares[k] and year position i; NaN for a year
    // without occupied patch, or with an occupied patch whose coordinate is
    // NaN (it cannot be placed). One sort of the patches serves every year;
    // the cost is O(n log n) for n patches plus O(1) per population value
    // and per share and year. Throws std::runtime_error for a share outside
    // 0 to 1 (or NaN).
    static std::vector<std::vector<double>> GetWeightedQuantiles(const TPatches& patches, char axis,
                                                                 const std::vector<double>& shares);
};

} // namespace quorvel
