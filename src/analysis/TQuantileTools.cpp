#include "analysis/TQuantileTools.h"

#include "analysis/TCentroidTools.h"
#include "geometry/TPointTools.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <span>
#include <stdexcept>
#include <string>

namespace quorvel {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Populations of one block of years held at once: 32 MB.
constexpr std::size_t kMaxBlockValues = std::size_t{1} << 22;

void RequireShares(const std::vector<double>& shares)
{
    for (const double share : shares) {
        if (share >= 0.0 && share <= 1.0)
            continue;
        char text[32];
        const auto [end, error] = std::to_chars(text, text + sizeof text, share);
        if (error != std::errc())
            throw std::logic_error("Weighted quantiles: no room for the digits of a share");
        throw std::runtime_error("Weighted quantiles: share " + std::string(text, end) + " is outside 0 to 1");
    }
}

// The patches of one axis (by position in name order) in ascending
// coordinate, ties in name order. Ties need nothing more: a share reached
// inside a run of equal coordinates gives that run's coordinate whichever
// patch of it reaches it. A NaN coordinate has no place in the order.
struct TAxisOrder {
    std::vector<std::size_t> Placed;
    std::vector<double> Coordinates; // of Placed
    std::vector<std::size_t> Unplaced;
};

// `coordinateOf(patch)` is what a patch is ordered by.
template <class Coordinate>
TAxisOrder OrderOn(const std::vector<const TPatch*>& byName, Coordinate coordinateOf)
{
    TAxisOrder order;
    for (std::size_t k = 0; k < byName.size(); ++k) {
        const double coordinate = coordinateOf(*byName[k]);
        (std::isnan(coordinate) ? order.Unplaced : order.Placed).push_back(k);
    }
    const auto on = [&](std::size_t k) { return coordinateOf(*byName[k]); };
    std::stable_sort(order.Placed.begin(), order.Placed.end(),
                     [&](std::size_t a, std::size_t b) { return on(a) < on(b); });
    for (const std::size_t k : order.Placed)
        order.Coordinates.push_back(on(k));
    return order;
}

// Years go in groups of this many through the walk.
constexpr std::size_t kGroup = 8;

// The quantiles of one axis over a block of years. block[k * length + t] is
// the population of patch k (name order) in year t of the block when above
// 0, else 0; length is a multiple of kGroup, and the years from `width` on
// are padding. The quantile of shares[byShare[j]] in year t goes to
// out[byShare[j] * stride + t].
class TAxisWalk {
public:
    TAxisWalk(const std::vector<double>& shares, const std::vector<std::size_t>& byShare)
        : shares_(shares), byShare_(byShare)
    {
    }

    void Run(const TAxisOrder& order, const double* block, std::size_t length, std::size_t width, double* out,
             std::size_t stride)
    {
        // Each year's total, summed in the order of the walk: its last
        // occupied patch then reaches a share of exactly 1.
        total_.assign(length, 0.0);
        for (const std::size_t k : order.Placed) {
            const double* row = block + k * length;
            for (std::size_t t = 0; t < length; ++t)
                total_[t] += row[t];
        }
        cumulative_.assign(length, 0.0);
        reached_.assign(length, 0);
        guard_.resize(length);
        for (std::size_t t = 0; t < length; ++t)
            guard_[t] = Guard(t);
        // Patch by patch, all years at once, a group of years at a time:
        // adding the row and asking whether any year of the group reaches
        // its guard is work the compiler vectorises; few do.
        double* const cumulative = cumulative_.data();
        const double* const guard = guard_.data();
        for (std::size_t j = 0; j < order.Placed.size(); ++j) {
            const double* row = block + order.Placed[j] * length;
            for (std::size_t begin = 0; begin < length; begin += kGroup) {
                int reaching = 0;
                for (std::size_t t = begin; t < begin + kGroup; ++t) {
                    cumulative[t] += row[t];
                    reaching |= cumulative[t] >= guard[t];
                }
                if (reaching == 0)
                    continue;
                for (std::size_t t = begin; t < begin + kGroup; ++t)
                    if (cumulative[t] >= guard[t])
                        Settle(t, order.Coordinates[j], out, stride);
            }
        }
        for (const std::size_t k : order.Unplaced) {
            const double* row = block + k * length;
            for (std::size_t t = 0; t < width; ++t)
                if (row[t] > 0.0)
                    for (std::size_t s = 0; s < shares_.size(); ++s)
                        out[s * stride + t] = kNaN;
        }
    }

private:
    // A bound a little below share x total for the year's next share,
    // which the exact test cumulative / total >= share cannot pass before,
    // so the division runs a few times a year only; above 0, so that no
    // year is tested before it holds a population.
    double Guard(std::size_t t) const
    {
        if (reached_[t] == byShare_.size())
            return std::numeric_limits<double>::infinity();
        const double product = shares_[byShare_[reached_[t]]] * total_[t];
        return product >= std::numeric_limits<double>::min() ? product * (1.0 - 1e-12)
                                                             : std::numeric_limits<double>::denorm_min();
    }

    void Settle(std::size_t t, double coordinate, double* out, std::size_t stride)
    {
        const double share = cumulative_[t] / total_[t];
        for (; reached_[t] < byShare_.size() && shares_[byShare_[reached_[t]]] <= share; ++reached_[t])
            out[byShare_[reached_[t]] * stride + t] = coordinate;
        guard_[t] = Guard(t);
    }

    const std::vector<double>& shares_;
    const std::vector<std::size_t>& byShare_;
    std::vector<double> total_, cumulative_, guard_;
    std::vector<std::size_t> reached_; // shares (in byShare_ order) reached so far
};

// The quantiles of every order over the model's years:
// result[order][share * years.size() + year position].
std::vector<std::vector<double>> QuantilesOf(const std::vector<TYear>& years,
                                             const std::vector<const TPatch*>& byName,
                                             const std::vector<double>& shares, const std::vector<TAxisOrder>& orders)
{
    const std::size_t yearCount = years.size();
    std::vector<std::vector<double>> along(orders.size(), std::vector<double>(shares.size() * yearCount, kNaN));
    const std::size_t n = byName.size();
    if (yearCount == 0 || shares.empty())
        return along;
    // The shares ascending, so that each year's walk meets them in order.
    std::vector<std::size_t> byShare(shares.size());
    std::iota(byShare.begin(), byShare.end(), std::size_t{0});
    std::stable_sort(byShare.begin(), byShare.end(),
                     [&](std::size_t a, std::size_t b) { return shares[a] < shares[b]; });
    TAxisWalk walk(shares, byShare);

    // The populations of a block of years go into a table of patches by
    // years, which every order then walks. One block takes one pass over
    // each patch's values; with more blocks each block looks its years
    // up, so that no value is passed over once per block.
    const std::size_t blockYears =
        std::min(yearCount, std::max<std::size_t>(1, kMaxBlockValues / std::max<std::size_t>(1, n)));
    std::vector<double> block;
    for (std::size_t start = 0; start < yearCount; start += blockYears) {
        const std::size_t width = std::min(blockYears, yearCount - start);
        const std::size_t length = (width + kGroup - 1) / kGroup * kGroup;
        const std::int64_t firstYear = years[start];
        block.assign(n * length, 0.0);
        for (std::size_t k = 0; k < n; ++k) {
            const TPatch& patch = *byName[k];
            double* row = block.data() + k * length;
            if (blockYears == yearCount) {
                // A select instead of a branch on the population: the
                // row holds +0.0 already, and the copy vectorises.
                patch.ForEachRun([&](TYear first, std::span<const double> run) {
                    double* const into = row + (std::int64_t{first} - firstYear);
                    for (std::size_t i = 0; i < run.size(); ++i)
                        into[i] = run[i] > 0.0 ? run[i] : 0.0;
                });
                continue;
            }
            for (std::size_t t = 0; t < width; ++t) {
                const TYear year = years[start + t];
                if (patch.HasYear(year) && patch.GetYear(year) > 0.0)
                    row[t] = patch.GetYear(year);
            }
        }
        for (std::size_t a = 0; a < orders.size(); ++a)
            walk.Run(orders[a], block.data(), length, width, along[a].data() + start, yearCount);
    }
    return along;
}

std::vector<const TPatch*> ByName(const TPatches& patches)
{
    std::vector<const TPatch*> byName;
    byName.reserve(patches.GetPatchMap().size());
    for (const auto& [name, patch] : patches.GetPatchMap())
        byName.push_back(patch.get());
    return byName;
}

} // namespace

std::vector<TCentroids> TQuantileTools::GetWeightedQuantiles(const TPatches& patches,
                                                             const std::vector<double>& shares)
{
    RequireShares(shares);
    const std::vector<TYear> years = TCentroidTools::MakeYearList(patches);
    const std::size_t yearCount = years.size();
    const std::vector<const TPatch*> byName = ByName(patches);
    const auto along = QuantilesOf(years, byName, shares,
                                   {OrderOn(byName, [](const TPatch& patch) { return patch.GetX(); }),
                                    OrderOn(byName, [](const TPatch& patch) { return patch.GetY(); })});
    std::vector<TCentroids> quantiles(shares.size(), TCentroids(""));
    for (std::size_t s = 0; s < shares.size(); ++s)
        for (std::size_t i = 0; i < yearCount; ++i)
            quantiles[s].SetCoords(years[i], TPoint(along[0][s * yearCount + i], along[1][s * yearCount + i]));
    return quantiles;
}

std::vector<std::vector<double>> TQuantileTools::GetWeightedQuantilesAlong(const TPatches& patches,
                                                                           const std::vector<double>& shares,
                                                                           const TPoint& direction)
{
    RequireShares(shares);
    const std::vector<TYear> years = TCentroidTools::MakeYearList(patches);
    const std::vector<const TPatch*> byName = ByName(patches);
    const auto along = QuantilesOf(
        years, byName, shares,
        {OrderOn(byName, [&direction](const TPatch& patch) { return TPointTools::Along(patch.GetLocation(), direction); })});
    std::vector<std::vector<double>> quantiles(shares.size());
    for (std::size_t s = 0; s < shares.size(); ++s)
        quantiles[s].assign(along[0].begin() + static_cast<std::ptrdiff_t>(s * years.size()),
                            along[0].begin() + static_cast<std::ptrdiff_t>((s + 1) * years.size()));
    return quantiles;
}

} // namespace quorvel
