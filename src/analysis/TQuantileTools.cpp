#include "analysis/TQuantileTools.h"

#include "analysis/TCentroidTools.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>

namespace quorvel {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void RequireShares(const std::vector<double>& shares)
{
    for (const double share : shares) {
        if (share >= 0.0 && share <= 1.0)
            continue;
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, share).ptr;
        throw std::runtime_error("Weighted quantiles: share " + std::string(text, end) + " is outside 0 to 1");
    }
}

} // namespace

std::vector<std::vector<double>> TQuantileTools::GetWeightedQuantiles(const TPatches& patches, char axis,
                                                                      const std::vector<double>& shares)
{
    RequireShares(shares);
    const std::vector<TYear> years = TCentroidTools::MakeYearList(patches);
    const std::size_t yearCount = years.size();
    std::vector<std::vector<double>> quantiles(shares.size(), std::vector<double>(yearCount, kNaN));
    if (yearCount == 0 || shares.empty())
        return quantiles;
    const std::int64_t first = years.front();
    const auto at = [first](TYear year) { return static_cast<std::size_t>(std::int64_t{year} - first); };

    // The shares ascending, so that each year's walk meets them in order.
    std::vector<std::size_t> byShare(shares.size());
    std::iota(byShare.begin(), byShare.end(), std::size_t{0});
    std::stable_sort(byShare.begin(), byShare.end(),
                     [&](std::size_t a, std::size_t b) { return shares[a] < shares[b]; });

    // One order for every year: ascending coordinate, ties in name order.
    // Ties need no more: a share reached inside a run of equal coordinates
    // gives that run's coordinate whichever patch of it reaches it. A NaN
    // coordinate has no place in the order.
    struct TPlaced {
        double Coordinate;
        const TPatch* Patch;
    };
    std::vector<TPlaced> placed;
    std::vector<const TPatch*> unplaced;
    placed.reserve(patches.GetPatchMap().size());
    for (const auto& [name, patch] : patches.GetPatchMap()) {
        const double coordinate = axis == 'X' ? patch->GetX() : patch->GetY();
        if (std::isnan(coordinate))
            unplaced.push_back(patch.get());
        else
            placed.push_back(TPlaced{coordinate, patch.get()});
    }
    std::stable_sort(placed.begin(), placed.end(),
                     [](const TPlaced& a, const TPlaced& b) { return a.Coordinate < b.Coordinate; });

    // Each year's total, summed in the order of the walk below: the walk's
    // last occupied patch then reaches a share of exactly 1.
    std::vector<double> total(yearCount, 0.0);
    for (const TPlaced& p : placed)
        p.Patch->ForEachYear([&](TYear year, double population) {
            if (population > 0.0)
                total[at(year)] += population;
        });

    // All years walk at once, patch by patch, each over its populations, so
    // every population value is visited once. A year's share is tested only
    // once its cumulative population passes `guard`, a bound a little below
    // share x total for its next share, which the exact test
    // cumulative / total >= share cannot pass before; the division decides,
    // so a share given in decimals that a step reaches exactly (0.5 of 2 in
    // 4) counts as reached.
    std::vector<double> cumulative(yearCount, 0.0), guard(yearCount);
    std::vector<std::size_t> reached(yearCount, 0); // shares (in byShare) reached so far
    const auto guardOf = [&](std::size_t i) {
        if (reached[i] == byShare.size())
            return std::numeric_limits<double>::infinity();
        const double product = shares[byShare[reached[i]]] * total[i];
        return product >= std::numeric_limits<double>::min() ? product * (1.0 - 1e-12) : 0.0;
    };
    const auto settle = [&](std::size_t i, double coordinate) {
        const double share = cumulative[i] / total[i];
        for (; reached[i] < byShare.size() && shares[byShare[reached[i]]] <= share; ++reached[i])
            quantiles[byShare[reached[i]]][i] = coordinate;
        guard[i] = guardOf(i);
    };
    for (std::size_t i = 0; i < yearCount; ++i)
        guard[i] = guardOf(i);
    for (const TPlaced& p : placed)
        p.Patch->ForEachYear([&](TYear year, double population) {
            const std::size_t i = at(year);
            if (population > 0.0 && (cumulative[i] += population) >= guard[i])
                settle(i, p.Coordinate);
        });

    // A year in which a patch without place lives has no quantile.
    for (const TPatch* patch : unplaced)
        patch->ForEachYear([&](TYear year, double population) {
            if (population > 0.0)
                for (auto& series : quantiles)
                    series[at(year)] = kNaN;
        });
    return quantiles;
}

} // namespace quorvel
