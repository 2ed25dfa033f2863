/*
 * Computes per-year centroids of patch populations: the span of years held, each year's total
 * population, a population-weighted mean location and an unweighted mean location of occupied
 * patches. Each one-year form sums its terms over the patch map in name order. It then hands
 * MeanOfSums both those sums and a callable that replays the same terms in the same order. The
 * whole-series forms gather every year's sums in one pass per patch, also in name order, so each
 * year's sums are formed as the one-year form forms them.
 */
#include "analysis/TCentroidTools.h"

#include "analysis/TCentroidMeans.h"
#include "analysis/TWeightedSums.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quorvel {

using namespace centroid_detail;

namespace {

// The terms of one year's weighted mean, in name order.
auto WeightedTerms(const TPatches& patches, TYear year)
{
    // The lambda holds the collection by reference, so it must not outlive it; each call walks the
    // whole map again.
    return [&patches, year](auto&& take) {
        for (const auto& [name, patch] : patches.GetPatchMap())
            if (patch->HasYear(year))
                take(patch->GetX(), patch->GetY(), patch->GetYear(year));
    };
}

// The terms of one year's unweighted mean of occupied patches, in name order.
auto OccupiedTerms(const TPatches& patches, TYear year)
{
    // A patch counts with weight 1.0 only when its population is strictly above 0, so zero,
    // negative and NaN populations are left out.
    return [&patches, year](auto&& take) {
        for (const auto& [name, patch] : patches.GetPatchMap())
            if (patch->HasYear(year) && patch->GetYear(year) > 0.0)
                take(patch->GetX(), patch->GetY(), 1.0);
    };
}

} // namespace

// ---------------------------------------------------------------------------
// Year list and population sums

std::vector<TYear> TCentroidTools::MakeYearList(const TPatches& patches)
{
    // The bounds start inverted so that when no patch holds a year, first stays above last and the
    // list comes back empty.
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    for (const auto& [name, patch] : patches.GetPatchMap()) {
        if (patch->GetNumYears() == 0)
            continue;
        first = std::min<std::int64_t>(first, patch->GetMinYear());
        last = std::max<std::int64_t>(last, patch->GetMaxYear());
    }
    std::vector<TYear> years;
    // Example: one patch holding years 3 to 5 and another holding 8 to 9 give 3 to 9, seven years
    // with the gaps 6 and 7 included.
    if (first > last)
        return years;
    years.reserve(static_cast<std::size_t>(last - first + 1));
    for (std::int64_t year = first; year <= last; ++year)
        years.push_back(static_cast<TYear>(year));
    return years;
}

// Patches without the year add nothing; an empty collection gives 0.0.
double TCentroidTools::SumPopulations(const TPatches& patches, TYear year)
{
    double sum = 0.0;
    for (const auto& [name, patch] : patches.GetPatchMap())
        if (patch->HasYear(year))
            sum += patch->GetYear(year);
    return sum;
}

// ---------------------------------------------------------------------------
// Yearly centroids

TPoint TCentroidTools::WeightedMeans(const TPatches& patches, TYear year)
{
    double sumX = 0.0, sumY = 0.0, total = 0.0;
    for (const auto& [name, patch] : patches.GetPatchMap()) {
        if (!patch->HasYear(year))
            continue;
        // The population enters the sums unchecked, so a negative value pulls the centroid away
        // from that patch.
        const double population = patch->GetYear(year);
        sumX += patch->GetX() * population;
        sumY += patch->GetY() * population;
        total += population;
    }
    return MeanOfSums(sumX, sumY, total, WeightedTerms(patches, year));
}

std::unique_ptr<TCentroids> TCentroidTools::WeightedMeans(const TPatches& patches)
{
    // One pass over each patch's contiguous years instead of one look-up per
    // patch per year. Patches are visited in name order, so every year's sums
    // are formed in the same order as the one-year form forms them.
    const std::vector<TYear> years = MakeYearList(patches);
    if (years.empty())
        return std::make_unique<TCentroids>("");
    const TYear first = years.front();
    TWeightedSums sums(years.size());
    for (const auto& [name, patch] : patches.GetPatchMap()) {
        const double x = patch->GetX();
        const double y = patch->GetY();
        patch->ForEachRun([&](TYear runFirst, std::span<const double> populations) {
            // Every run starts at or after the earliest year in the list, so the offset from first
            // is never negative.
            sums.Add(x, y, static_cast<std::size_t>(std::int64_t{runFirst} - first), populations);
        });
    }
    // A year whose sums overflowed takes the one-year form, which sums
    // scaled terms then.
    return sums.MakeCentroids(first, [&patches](TYear year) { return WeightedMeans(patches, year); });
}

TPoint TCentroidTools::Means(const TPatches& patches, TYear year)
{
    double sumX = 0.0, sumY = 0.0;
    std::int64_t count = 0;
    for (const auto& [name, patch] : patches.GetPatchMap()) {
        if (!patch->HasYear(year) || !(patch->GetYear(year) > 0.0))
            continue;
        sumX += patch->GetX();
        sumY += patch->GetY();
        ++count;
    }
    return MeanOfSums(sumX, sumY, static_cast<double>(count), OccupiedTerms(patches, year));
}

std::unique_ptr<TCentroids> TCentroidTools::Means(const TPatches& patches)
{
    const std::vector<TYear> years = MakeYearList(patches);
    auto centroids = std::make_unique<TCentroids>("");
    centroids->Reserve(years.size());
    if (years.empty())
        return centroids;
    const TYear first = years.front();
    std::vector<double> sumX(years.size(), 0.0), sumY(years.size(), 0.0);
    std::vector<std::int64_t> count(years.size(), 0);
    for (const auto& [name, patch] : patches.GetPatchMap()) {
        const double x = patch->GetX();
        const double y = patch->GetY();
        // The index is the year's offset from the first year. Patches contribute only their
        // occupied years, matching the test in the one-year Means.
        patch->ForEachYear([&](TYear year, double population) {
            if (!(population > 0.0))
                return;
            const auto i = static_cast<std::size_t>(std::int64_t{year} - first);
            sumX[i] += x;
            sumY[i] += y;
            ++count[i];
        });
    }
    // OccupiedTerms only builds a callable here; the patches are walked again only when MeanOfSums
    // invokes it.
    for (std::size_t i = 0; i < years.size(); ++i)
        centroids->SetCoords(years[i], MeanOfSums(sumX[i], sumY[i], static_cast<double>(count[i]),
                                                  OccupiedTerms(patches, years[i])));
    return centroids;
}

} // namespace quorvel
