#include "analysis/TCentroidTools.h"

#include "geometry/TPointTools.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quorvel {

// Minimum convex polygon areas

std::vector<TPoint> TCentroidTools::GetNonzeroPoints(const TPatches& patches, TYear year)
{
    std::vector<TPoint> points;
    for (const auto& [name, patch] : patches.GetPatchMap())
        if (patch->HasYear(year) && patch->GetYear(year) > 0.0)
            points.push_back(patch->GetLocation());
    return points;
}

double TCentroidTools::GetMCPArea(const TPatches& patches, TYear year)
{
    const std::vector<TPoint> hull = TPointTools::FindConvexHull(GetNonzeroPoints(patches, year));
    return hull.empty() ? 0.0 : TPointTools::FindConvexPolygonArea(hull);
}

std::vector<double> TCentroidTools::GetMCPAreas(const TPatches& patches)
{
    const std::vector<TYear> years = MakeYearList(patches);
    std::vector<double> areas;
    areas.reserve(years.size());
    if (years.empty())
        return areas;

    // The hull depends on the set of locations only, not on their order, so
    // the patches are put once into the (y, x) order the hull sorts into.
    // Patches without a finite location are never corners (the hull leaves
    // them out) and NaN would break that sort, so they are left out here.
    std::vector<const TPatch*> located;
    located.reserve(patches.GetPatchMap().size());
    for (const auto& [name, patch] : patches.GetPatchMap())
        if (std::isfinite(patch->GetX()) && std::isfinite(patch->GetY()))
            located.push_back(patch.get());
    std::sort(located.begin(), located.end(), [](const TPatch* a, const TPatch* b) {
        return a->GetY() < b->GetY() || (a->GetY() == b->GetY() && a->GetX() < b->GetX());
    });
    std::vector<TPoint> locations;
    locations.reserve(located.size());
    for (const TPatch* patch : located)
        locations.push_back(patch->GetLocation());

    // One bit per (year, patch) says "occupied", filled in one pass over
    // each patch's years instead of a look-up per patch per year. Years go
    // in blocks so that the bits stay within about 8 MB.
    const std::size_t words = (located.size() + 63) / 64;
    constexpr std::size_t kMaxWords = std::size_t{1} << 20;
    const std::size_t blockYears = std::max<std::size_t>(1, kMaxWords / std::max<std::size_t>(1, words));
    std::vector<std::uint64_t> occupied;
    std::vector<TPoint> points;
    // The year before's occupied patches and hull. Where no patch that
    // leaves was one of its corners, every patch that stays lies in that
    // hull, so this year's hull is the hull of its corners and the patches
    // that come: the same corners, from far fewer points.
    std::vector<std::uint64_t> before(words, 0);
    std::vector<TPoint> hullBefore;
    bool haveBefore = false;
    const auto cornerLeaves = [&](const std::uint64_t* bits) {
        for (std::size_t w = 0; w < words; ++w)
            for (std::uint64_t word = before[w] & ~bits[w]; word != 0; word &= word - 1) {
                const TPoint& p = locations[w * 64 + static_cast<std::size_t>(std::countr_zero(word))];
                if (std::find(hullBefore.begin(), hullBefore.end(), p) != hullBefore.end())
                    return true;
            }
        return false;
    };
    for (std::size_t blockStart = 0; blockStart < years.size(); blockStart += blockYears) {
        const std::size_t blockCount = std::min(blockYears, years.size() - blockStart);
        const std::int64_t firstYear = years[blockStart];
        const std::int64_t lastYear = firstYear + static_cast<std::int64_t>(blockCount) - 1;
        occupied.assign(blockCount * words, 0);
        for (std::size_t k = 0; k < located.size(); ++k) {
            const std::uint64_t bit = std::uint64_t{1} << (k % 64);
            std::uint64_t* column = occupied.data() + k / 64;
            // The block's part of each run, its bits set without a branch
            // on the population.
            located[k]->ForEachRun([&](TYear first, std::span<const double> run) {
                const std::int64_t from = std::max<std::int64_t>(first, firstYear);
                const std::int64_t to = std::min<std::int64_t>(first + static_cast<std::int64_t>(run.size()) - 1, lastYear);
                for (std::int64_t year = from; year <= to; ++year)
                    column[static_cast<std::size_t>(year - firstYear) * words] |=
                        run[static_cast<std::size_t>(year - first)] > 0.0 ? bit : 0;
            });
        }
        for (std::size_t row = 0; row < blockCount; ++row) {
            points.clear();
            const std::uint64_t* bits = occupied.data() + row * words;
            // The same patches as the year before: the same hull.
            if (haveBefore && std::equal(bits, bits + words, before.begin())) {
                areas.push_back(areas.back());
                continue;
            }
            if (haveBefore && !cornerLeaves(bits)) {
                points = hullBefore;
                for (std::size_t w = 0; w < words; ++w)
                    for (std::uint64_t word = bits[w] & ~before[w]; word != 0; word &= word - 1)
                        points.push_back(locations[w * 64 + static_cast<std::size_t>(std::countr_zero(word))]);
                hullBefore = TPointTools::FindConvexHull(points);
                areas.push_back(hullBefore.empty() ? 0.0 : TPointTools::FindConvexPolygonArea(hullBefore));
                std::copy(bits, bits + words, before.begin());
                continue;
            }
            for (std::size_t w = 0; w < words; ++w) {
                for (std::uint64_t word = bits[w]; word != 0; word &= word - 1) {
                    const TPoint& p = locations[w * 64 + static_cast<std::size_t>(std::countr_zero(word))];
                    // Of points with equal y only the leftmost and the
                    // rightmost can be corners: drop the ones between, which
                    // leaves the hull alone and shrinks its work on grids.
                    const std::size_t size = points.size();
                    if (size >= 2 && points[size - 1].Y() == p.Y() && points[size - 2].Y() == p.Y())
                        points.back() = p;
                    else
                        points.push_back(p);
                }
            }
            // Located patches are finite and in (y, x) order.
            hullBefore = TPointTools::FindConvexHullOfSorted(points);
            areas.push_back(hullBefore.empty() ? 0.0 : TPointTools::FindConvexPolygonArea(hullBefore));
            std::copy(bits, bits + words, before.begin());
            haveBefore = true;
        }
    }
    return areas;
}

} // namespace quorvel
