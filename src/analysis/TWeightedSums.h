#pragma once

#include "model/TCentroids.h"
#include "model/TYear.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace quorvel {

// The sums behind the population-weighted centroid of every year of a run
// of years: x times population, y times population and population, each
// year's sums formed in the order in which the patches are added. The
// centroids of TCentroidTools add the patches in name order; a reader that
// meets them in another order must add them in that order as well, or the
// last bits of the centroids differ.
class TWeightedSums {
public:
    explicit TWeightedSums(std::size_t years) : sumX_(years, 0.0), sumY_(years, 0.0), total_(years, 0.0) {}

    // Adds a patch at (x, y) whose populations[i] belongs to the year at
    // index first + i; the indices must lie inside the run.
    void Add(double x, double y, std::size_t first, std::span<const double> populations)
    {
        double* const sumX = sumX_.data() + first;
        double* const sumY = sumY_.data() + first;
        double* const total = total_.data() + first;
        for (std::size_t i = 0; i < populations.size(); ++i) {
            const double population = populations[i];
            sumX[i] += x * population;
            sumY[i] += y * population;
            total[i] += population;
        }
    }

    std::size_t GetNumYears() const { return total_.size(); }
    // False when a sum overflowed (coordinates or populations near the
    // largest double) or holds a value that is no finite number.
    bool AllFinite() const;
    // One centroid per year, the year at index i being firstYear + i: the
    // sums divided by the total, or NaN, NaN for a year whose total is 0.
    // A year whose sums are not all finite takes `ofOverflowedYear(year)`
    // instead, when given.
    std::unique_ptr<TCentroids> MakeCentroids(TYear firstYear,
                                              const std::function<TPoint(TYear)>& ofOverflowedYear = {}) const;

private:
    std::vector<double> sumX_;
    std::vector<double> sumY_;
    std::vector<double> total_;
};

} // namespace quorvel
