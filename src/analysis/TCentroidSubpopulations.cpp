#include "analysis/TCentroidTools.h"

#include "analysis/TCentroidMeans.h"
#include "geometry/TPointTools.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

using namespace centroid_detail;

// ---------------------------------------------------------------------------
// Subpopulations by ordinate

namespace {

// The order a selection sort over values[0..n-1] leaves them in, as indices
// into values. At step i the candidate starts at i, a later position
// replaces it only when strictly less, then i and the candidate swap. So a
// NaN at i stays (nothing is less than NaN), NaNs never move, and otherwise
// the candidate is the first position from i on holding the smallest value,
// with -0.0 and 0.0 equal.
//
// Replayed in O(n log n): the positions still to be settled (>= i) of each
// class of equal values sit in a min-heap. Step i takes the first position m
// of the smallest nonempty class; the value at i moves to m, so its class
// trades position i, its smallest, for m.
std::vector<std::uint32_t> SelectionSortOrder(const std::vector<double>& values)
{
    constexpr std::uint32_t kNoClass = std::numeric_limits<std::uint32_t>::max();
    const std::size_t n = values.size();
    if (n >= kNoClass)
        Fail("Sort on ordinate: too many patches");
    std::vector<std::pair<double, std::uint32_t>> byValue; // (value, position), NaN left out
    byValue.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isnan(values[i]))
            byValue.emplace_back(values[i], static_cast<std::uint32_t>(i));
    std::sort(byValue.begin(), byValue.end(), [](const auto& a, const auto& b) {
        return a.first < b.first || (!(b.first < a.first) && a.second < b.second);
    });

    // What sits at a position: the class of its value and the item.
    struct TSlot {
        std::uint32_t valueClass;
        std::uint32_t item;
    };
    // A heap entry carries the item too, so that the winner's item is known
    // without a look-up far away in the slots.
    struct THeapEntry {
        std::uint32_t position;
        std::uint32_t item;
    };
    std::vector<TSlot> slots(n);
    for (std::size_t i = 0; i < n; ++i)
        slots[i] = TSlot{kNoClass, static_cast<std::uint32_t>(i)};
    // Class c's heap is heaps[classBegin[c], classBegin[c] + classSize[c]);
    // ascending positions already form a min-heap.
    std::vector<THeapEntry> heaps(byValue.size());
    std::vector<std::uint32_t> classBegin, classSize;
    for (std::size_t k = 0; k < byValue.size(); ++k) {
        if (k == 0 || byValue[k].first != byValue[k - 1].first) {
            classBegin.push_back(static_cast<std::uint32_t>(k));
            classSize.push_back(0);
        }
        const auto valueClass = static_cast<std::uint32_t>(classBegin.size() - 1);
        const std::uint32_t position = byValue[k].second;
        heaps[k] = THeapEntry{position, position};
        slots[position].valueClass = valueClass;
        ++classSize[valueClass];
    }
    byValue = {};

    const auto later = [](const THeapEntry& a, const THeapEntry& b) { return a.position > b.position; };
    std::vector<std::uint32_t> order; // the item at each position, once settled
    order.reserve(n);
    std::size_t smallestClass = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const TSlot current = slots[i];
        if (current.valueClass == kNoClass) {
            order.push_back(current.item);
            continue;
        }
        // Classes never grow, so the smallest nonempty one only moves up.
        while (classSize[smallestClass] == 0)
            ++smallestClass;
        const auto heapB = heaps.begin() + classBegin[smallestClass];
        const THeapEntry winner = heapB[0];
        std::pop_heap(heapB, heapB + classSize[smallestClass]--, later);
        order.push_back(winner.item);
        if (current.valueClass == smallestClass) // then the winner is i itself
            continue;
        const auto heapA = heaps.begin() + classBegin[current.valueClass];
        const auto endA = heapA + classSize[current.valueClass];
        std::pop_heap(heapA, endA, later); // removes i, the class's first position
        *(endA - 1) = THeapEntry{winner.position, current.item};
        std::push_heap(heapA, endA, later);
        slots[winner.position] = current;
    }
    return order;
}

double Ordinate(const TPatch& patch, char axis)
{
    return axis == 'X' ? patch.GetX() : patch.GetY();
}

// The walk that picks a subpopulation: populationAt(k, population) tells
// whether the k-th patch of the order holds the year and gives its
// population; take(k, population) receives every patch taken with the
// population it contributes.
template <class PopulationAt, class Take>
void WalkSubpopulation(std::size_t n, PopulationAt populationAt, double total, double proportion, bool fromLow,
                       Take take)
{
    const double target = total * proportion;
    double accumulated = 0.0;
    for (std::size_t step = 0; target > accumulated && step < n; ++step) {
        const std::size_t k = fromLow ? step : n - 1 - step;
        double population = 0.0;
        if (!populationAt(k, population))
            continue;
        const double previous = accumulated;
        accumulated += population;
        // The patch that crosses the target contributes only what is missing.
        take(k, accumulated > target ? target - previous : population);
    }
}

// A patch of a subpopulation: its place in name order and its population.
struct TTaken {
    std::uint32_t rank;
    double population;
};

// WeightedMeans(subpopulation, year), from the taken patches in name order.
TPoint WeightedMeanOfTaken(const std::vector<TTaken>& taken, const std::vector<const TPatch*>& byRank)
{
    double sumX = 0.0, sumY = 0.0, total = 0.0;
    for (const TTaken& t : taken) {
        sumX += byRank[t.rank]->GetX() * t.population;
        sumY += byRank[t.rank]->GetY() * t.population;
        total += t.population;
    }
    return MeanOfSums(sumX, sumY, total, [&](auto&& take) {
        for (const TTaken& t : taken)
            take(byRank[t.rank]->GetX(), byRank[t.rank]->GetY(), t.population);
    });
}

// Means(subpopulation, year), from the taken patches in name order.
TPoint MeanOfTaken(const std::vector<TTaken>& taken, const std::vector<const TPatch*>& byRank)
{
    double sumX = 0.0, sumY = 0.0;
    std::int64_t count = 0;
    for (const TTaken& t : taken) {
        if (!(t.population > 0.0))
            continue;
        sumX += byRank[t.rank]->GetX();
        sumY += byRank[t.rank]->GetY();
        ++count;
    }
    return MeanOfSums(sumX, sumY, static_cast<double>(count), [&](auto&& take) {
        for (const TTaken& t : taken)
            if (t.population > 0.0)
                take(byRank[t.rank]->GetX(), byRank[t.rank]->GetY(), 1.0);
    });
}

// What every walk of one ordering shares: the patches in name order, their
// walk order, the years with each year's total, and each patch's populations
// listed in walk order. The low and the high edge of a model are two walks
// of one plan.
struct TWalkPlan {
    std::vector<const TPatch*> byRank;
    std::vector<std::uint32_t> order; // ranks in ordinate order
    std::vector<TYear> years;
    std::vector<double> totals; // of years
    // Each year's walk looks the year up in patch after patch: those of one
    // run of years (every patch read from a file) are read straight from
    // their populations, listed in walk order, without going through the
    // patches scattered over the heap.
    struct TWalkPatch {
        std::span<const double> run;
        std::int64_t first = 0;
    };
    std::vector<TWalkPatch> walkOrder;
    // Every patch holds every year (as read from a file).
    bool everyYear = false;
};

// `ordinate` gives the value a patch is ordered by.
template <class Ordinate>
TWalkPlan PlanWalks(const TPatches& patches, Ordinate ordinate)
{
    TWalkPlan plan;
    std::vector<double> values;
    plan.byRank.reserve(patches.GetPatchMap().size());
    values.reserve(patches.GetPatchMap().size());
    for (const auto& [name, patch] : patches.GetPatchMap()) {
        plan.byRank.push_back(patch.get());
        values.push_back(ordinate(*patch));
    }
    plan.order = SelectionSortOrder(values);
    plan.years = TCentroidTools::MakeYearList(patches);
    if (plan.years.empty())
        return plan;
    // Every year's total in one pass over each patch's years; patches are
    // visited in name order, so each total is summed as SumPopulations sums
    // it. Run by run: the adds of one run go to separate totals, so they
    // vectorise.
    plan.totals.assign(plan.years.size(), 0.0);
    for (const TPatch* patch : plan.byRank)
        patch->ForEachRun([&](TYear first, std::span<const double> run) {
            double* const into = plan.totals.data() + (std::int64_t{first} - plan.years.front());
            for (std::size_t i = 0; i < run.size(); ++i)
                into[i] += run[i];
        });
    plan.walkOrder.resize(plan.order.size());
    for (std::size_t k = 0; k < plan.order.size(); ++k) {
        TYear first = 0;
        plan.walkOrder[k].run = plan.byRank[plan.order[k]]->GetSingleRun(first);
        plan.walkOrder[k].first = first;
    }
    plan.everyYear = !plan.order.empty();
    for (std::size_t k = 0; plan.everyYear && k < plan.order.size(); ++k)
        plan.everyYear =
            plan.walkOrder[k].first == plan.years.front() && plan.walkOrder[k].run.size() == plan.years.size();
    return plan;
}

// One centroid per year of the subpopulation. Building a TPatches per year
// only to average it costs allocations and name look-ups that dominate (18 s
// against 0.7 s for 100,000 patches over 100 years), so the taken patches
// are averaged directly, in name order as the one-year centroid forms sum
// them.
std::unique_ptr<TCentroids> WalkCentroids(const TWalkPlan& plan, double proportion, bool fromLow,
                                          TPoint (*centroid)(const std::vector<TTaken>& taken,
                                                             const std::vector<const TPatch*>& byRank))
{
    const std::vector<const TPatch*>& byRank = plan.byRank;
    const std::vector<std::uint32_t>& order = plan.order;
    const std::vector<TYear>& years = plan.years;
    auto centroids = std::make_unique<TCentroids>("");
    centroids->Reserve(years.size());
    if (years.empty())
        return centroids;

    // The walk goes in ordinate order; the centroid needs name order. A bit
    // per rank marks the taken patches, read back in rank order: cheaper
    // than sorting the taken ones when many are taken.
    std::vector<std::uint64_t> isTaken((byRank.size() + 63) / 64, 0);
    std::vector<double> share(byRank.size(), 0.0);
    std::vector<TTaken> taken;
    const auto setCentroid = [&](std::size_t y) {
        taken.clear();
        for (std::size_t w = 0; w < isTaken.size(); ++w) {
            for (std::uint64_t word = isTaken[w]; word != 0; word &= word - 1) {
                const auto rank = static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(word)));
                taken.push_back(TTaken{rank, share[rank]});
            }
            isTaken[w] = 0;
        }
        centroids->SetCoords(years[y], centroid(taken, byRank));
    };

    // When every patch holds every year, the walk reads each patch's
    // populations by the year's index: no year look-up, and the patches
    // taken are the first ones of the walk.
    const std::size_t n = order.size();
    const std::size_t yearCount = years.size();
    if (plan.everyYear) {
        std::vector<const double*> runAt(n);
        std::vector<std::uint32_t> rankAt(n);
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t k = fromLow ? j : n - 1 - j;
            rankAt[j] = order[k];
            runAt[j] = plan.walkOrder[k].run.data();
        }
        for (std::size_t y = 0; y < yearCount; ++y) {
            // As WalkSubpopulation walks: only the last patch taken can
            // carry the total past the target, and it gives what is missing.
            const double target = plan.totals[y] * proportion;
            double accumulated = 0.0, previous = 0.0;
            std::size_t count = 0;
            while (target > accumulated && count < n) {
                previous = accumulated;
                accumulated += runAt[count][y];
                ++count;
            }
            for (std::size_t j = 0; j < count; ++j) {
                const std::uint32_t rank = rankAt[j];
                isTaken[rank / 64] |= std::uint64_t{1} << (rank % 64);
                share[rank] = runAt[j][y];
            }
            if (count > 0 && accumulated > target)
                share[rankAt[count - 1]] = target - previous;
            setCentroid(y);
        }
        return centroids;
    }

    for (std::size_t y = 0; y < years.size(); ++y) {
        const TYear year = years[y];
        const auto populationAt = [&](std::size_t k, double& population) {
            const TWalkPlan::TWalkPatch& entry = plan.walkOrder[k];
            if (entry.run.empty()) {
                const TPatch& patch = *byRank[order[k]];
                if (!patch.HasYear(year))
                    return false;
                population = patch.GetYear(year);
                return true;
            }
            const std::int64_t at = std::int64_t{year} - entry.first;
            if (at < 0 || static_cast<std::uint64_t>(at) >= entry.run.size())
                return false;
            population = entry.run[static_cast<std::size_t>(at)];
            return true;
        };
        const auto take = [&](std::size_t k, double population) {
            isTaken[order[k] / 64] |= std::uint64_t{1} << (order[k] % 64);
            share[order[k]] = population;
        };
        WalkSubpopulation(order.size(), populationAt, plan.totals[y], proportion, fromLow, take);
        setCentroid(y);
    }
    return centroids;
}

} // namespace

std::vector<std::string> TCentroidTools::SortOnOrdinate(const TPatches& patches, char axis)
{
    std::vector<std::string> names;
    std::vector<double> values;
    names.reserve(patches.GetPatchMap().size());
    values.reserve(patches.GetPatchMap().size());
    for (const auto& [name, patch] : patches.GetPatchMap()) {
        names.push_back(name);
        values.push_back(Ordinate(*patch, axis));
    }
    // Names are moved out in one pass after the sort: its loads do not
    // depend on each other, so their cache misses overlap.
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    for (const std::uint32_t item : SelectionSortOrder(values))
        sorted.push_back(std::move(names[item]));
    return sorted;
}

std::unique_ptr<TPatches> TCentroidTools::GetSubpopulation(const TPatches& patches,
                                                           const std::vector<std::string>& order, double proportion,
                                                           TYear year, bool fromLow)
{
    auto subpopulation = std::make_unique<TPatches>();
    const auto populationAt = [&](std::size_t k, double& population) {
        const TPatch& patch = *patches.GetPatch(order[k]);
        if (!patch.HasYear(year))
            return false;
        population = patch.GetYear(year);
        return true;
    };
    const auto take = [&](std::size_t k, double population) {
        auto copy = patches.GetPatch(order[k])->ShallowClone();
        copy->SetYear(year, population);
        subpopulation->AddPatch(std::move(copy));
    };
    WalkSubpopulation(order.size(), populationAt, SumPopulations(patches, year), proportion, fromLow, take);
    return subpopulation;
}

std::unique_ptr<TCentroids> TCentroidTools::GetSubpopulationWeightedMeans(const TPatches& patches, double proportion,
                                                                          char axis, bool fromLow)
{
    return WalkCentroids(PlanWalks(patches, [axis](const TPatch& patch) { return Ordinate(patch, axis); }),
                         proportion, fromLow, WeightedMeanOfTaken);
}

std::unique_ptr<TCentroids> TCentroidTools::GetSubpopulationMeans(const TPatches& patches, double proportion,
                                                                  char axis, bool fromLow)
{
    return WalkCentroids(PlanWalks(patches, [axis](const TPatch& patch) { return Ordinate(patch, axis); }),
                         proportion, fromLow, MeanOfTaken);
}

std::unique_ptr<TCentroids> TCentroidTools::GetSubpopulationWeightedMeansAlong(const TPatches& patches,
                                                                               double proportion,
                                                                               const TPoint& direction, bool fromLow)
{
    return WalkCentroids(PlanWalks(patches, [direction](const TPatch& patch) {
                             return TPointTools::Along(patch.GetLocation(), direction);
                         }),
                         proportion, fromLow, WeightedMeanOfTaken);
}

TCentroidTools::TEdgeCentroids TCentroidTools::GetEdgeWeightedMeans(const TPatches& patches, double proportion,
                                                                    char axis)
{
    const TWalkPlan plan = PlanWalks(patches, [axis](const TPatch& patch) { return Ordinate(patch, axis); });
    return {WalkCentroids(plan, proportion, true, WeightedMeanOfTaken),
            WalkCentroids(plan, proportion, false, WeightedMeanOfTaken)};
}

TCentroidTools::TEdgeCentroids TCentroidTools::GetEdgeWeightedMeansAlong(const TPatches& patches, double proportion,
                                                                         const TPoint& direction)
{
    const TWalkPlan plan = PlanWalks(
        patches, [direction](const TPatch& patch) { return TPointTools::Along(patch.GetLocation(), direction); });
    return {WalkCentroids(plan, proportion, true, WeightedMeanOfTaken),
            WalkCentroids(plan, proportion, false, WeightedMeanOfTaken)};
}


} // namespace quorvel
