/*
 * Checks the per-year sums that Add accumulates and turns them into one centroid per year by
 * dividing each year's x and y sums by its population total.
 */
#include "analysis/TWeightedSums.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace quorvel {

bool TWeightedSums::AllFinite() const
{
    for (std::size_t i = 0; i < total_.size(); ++i)
        if (!std::isfinite(sumX_[i]) || !std::isfinite(sumY_[i]) || !std::isfinite(total_[i]))
            return false;
    return true;
}

std::unique_ptr<TCentroids> TWeightedSums::MakeCentroids(TYear firstYear,
                                                         const std::function<TPoint(TYear)>& ofOverflowedYear) const
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    auto centroids = std::make_unique<TCentroids>("");
    centroids->Reserve(total_.size());
    for (std::size_t i = 0; i < total_.size(); ++i) {
        // The year is formed in 64 bits, then narrowed to TYear: index 3 from 1990 gives 1993.
        const auto year = static_cast<TYear>(std::int64_t{firstYear} + static_cast<std::int64_t>(i));
        const bool finite = std::isfinite(sumX_[i]) && std::isfinite(sumY_[i]) && std::isfinite(total_[i]);
        // A non-finite year takes the callback first; without one it falls through, giving NaN for
        // a zero total or else the non-finite quotient.
        if (!finite && ofOverflowedYear)
            centroids->SetCoords(year, ofOverflowedYear(year));
        else if (total_[i] == 0.0)
            centroids->SetCoords(year, TPoint(kNaN, kNaN));
        else
            centroids->SetCoords(year, TPoint(sumX_[i] / total_[i], sumY_[i] / total_[i]));
    }
    return centroids;
}

} // namespace quorvel
