#pragma once

#include "model/TCentroids.h"
#include "model/TPatches.h"
#include "model/TYear.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quorvel {

// What the totals, the occupied counts, the weighted centroids
// (TCentroidTools::WeightedMeans) and the mean locations
// (TCentroidTools::Means) sum of each year, in one pass over each patch's
// years instead of one each. Patches go in name order, as in those, so
// every sum is formed in the same order and the values are the same.
class TYearlySums {
public:
    std::int64_t First = 0;   // the year of the sums' first entry
    std::vector<TYear> Years; // the model's year list
    std::vector<double> Total, WeightedX, WeightedY, MeanX, MeanY;
    std::vector<std::int64_t> Count; // occupied patches

    static TYearlySums Of(const TPatches& model);

    // Where a sum has overflowed (coordinates or populations near the
    // largest double), the year's mean comes from TCentroidTools, whose
    // one-year forms then sum terms scaled by powers of two.
    std::unique_ptr<TCentroids> WeightedMeans(const TPatches& model) const;
    std::unique_ptr<TCentroids> Means(const TPatches& model) const;
};

} // namespace quorvel
