#include "analysis/TCentroidTools.h"

#include "analysis/TWeightedSums.h"
#include "geometry/TPointTools.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace quorvel {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

[[noreturn]] void Fail(const std::string& message)
{
    throw std::runtime_error(message);
}

void RequireWindow(std::int32_t window, const char* operation)
{
    if (window < 1)
        Fail(std::string(operation) + ": smoothing window " + std::to_string(window) + " is below 1");
}

// Checks first <= position <= last for a position into a list of n entries,
// naming the allowed range in the message.
void RequireBurnIn(std::int32_t burnIn, std::int64_t last, const char* operation)
{
    if (last < 0)
        Fail(std::string(operation) + ": no year to analyse (the series is empty)");
    if (burnIn < 0 || burnIn > last)
        Fail(std::string(operation) + ": burn-in " + std::to_string(burnIn) + " is outside the allowed range 0 to " +
             std::to_string(last) + " (the series has " + std::to_string(last + 1) + " years)");
}

// Per-year accumulators over the year list [first, first + size).
struct TYearSums {
    std::vector<double> x, y, weight;
};

} // namespace

// ---------------------------------------------------------------------------
// Year list and population sums

std::vector<TYear> TCentroidTools::MakeYearList(const TPatches& patches)
{
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    for (const auto& [name, patch] : patches.GetPatchMap()) {
        if (patch->GetNumYears() == 0)
            continue;
        first = std::min<std::int64_t>(first, patch->GetMinYear());
        last = std::max<std::int64_t>(last, patch->GetMaxYear());
    }
    std::vector<TYear> years;
    if (first > last)
        return years;
    years.reserve(static_cast<std::size_t>(last - first + 1));
    for (std::int64_t year = first; year <= last; ++year)
        years.push_back(static_cast<TYear>(year));
    return years;
}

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
        const double population = patch->GetYear(year);
        sumX += patch->GetX() * population;
        sumY += patch->GetY() * population;
        total += population;
    }
    if (total == 0.0)
        return TPoint(kNaN, kNaN);
    return TPoint(sumX / total, sumY / total);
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
            sums.Add(x, y, static_cast<std::size_t>(std::int64_t{runFirst} - first), populations);
        });
    }
    return sums.MakeCentroids(first);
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
    if (count == 0)
        return TPoint(kNaN, kNaN);
    return TPoint(sumX / static_cast<double>(count), sumY / static_cast<double>(count));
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
        patch->ForEachYear([&](TYear year, double population) {
            if (!(population > 0.0))
                return;
            const auto i = static_cast<std::size_t>(std::int64_t{year} - first);
            sumX[i] += x;
            sumY[i] += y;
            ++count[i];
        });
    }
    for (std::size_t i = 0; i < years.size(); ++i) {
        if (count[i] == 0)
            centroids->SetCoords(years[i], TPoint(kNaN, kNaN));
        else
            centroids->SetCoords(years[i], TPoint(sumX[i] / static_cast<double>(count[i]),
                                                  sumY[i] / static_cast<double>(count[i])));
    }
    return centroids;
}

// ---------------------------------------------------------------------------
// Patch cleaning

namespace {

// Counts the non-zero populations in a row, over the years a patch holds:
// years it does not hold are no gaps.
class TOccupiedRun {
public:
    explicit TOccupiedRun(std::int32_t threshold) : threshold_(threshold) {}
    // False once the run is long enough: nothing more needs to be seen.
    bool Feed(std::span<const double> populations)
    {
        for (const double population : populations) {
            run_ = population != 0.0 ? run_ + 1 : 0;
            if (run_ >= threshold_)
                return false;
        }
        return true;
    }
    bool Qualifies() const { return run_ >= threshold_; }

private:
    std::int64_t threshold_;
    std::int64_t run_ = 0;
};

// Whether a patch holds a non-zero population in `threshold` adjacent
// entries of its own year list.
bool PatchPassesCleaning(const TPatch& patch, std::int32_t threshold)
{
    if (threshold <= 0)
        return threshold == 0; // no entries to check: every patch passes
    TOccupiedRun run(threshold);
    patch.ForEachRun([&](TYear, std::span<const double> populations) {
        if (!run.Qualifies())
            run.Feed(populations);
    });
    return run.Qualifies();
}

} // namespace

bool TCentroidTools::PassesCleaning(std::span<const double> populations, std::int32_t threshold)
{
    if (threshold <= 0)
        return threshold == 0;
    TOccupiedRun run(threshold);
    run.Feed(populations);
    return run.Qualifies();
}

std::unique_ptr<TPatches> TCentroidTools::CleanPatches(const TPatches& patches, std::int32_t threshold)
{
    auto cleaned = std::make_unique<TPatches>();
    if (patches.HasResolution())
        cleaned->SetResolution(patches.GetResolution());
    for (const auto& [name, patch] : patches.GetPatchMap())
        if (PatchPassesCleaning(*patch, threshold))
            cleaned->AddPatch(patch->Clone());
    return cleaned;
}

std::unique_ptr<TPatches> TCentroidTools::CleanPatches(std::unique_ptr<TPatches> patches, std::int32_t threshold)
{
    patches->RemovePatchesIf([threshold](const TPatch& patch) { return !PatchPassesCleaning(patch, threshold); });
    return patches;
}

// ---------------------------------------------------------------------------
// Range coordinate shifts

std::unique_ptr<TCentroids> TCentroidTools::GetRangeCoordShifts(const TCentroids& centroids, std::int32_t burnIn)
{
    const auto& entries = centroids.GetEntries();
    RequireBurnIn(burnIn, static_cast<std::int64_t>(entries.size()) - 1, "Range shifts");
    const TPoint reference = entries[static_cast<std::size_t>(burnIn)].second;
    auto shifts = std::make_unique<TCentroids>("");
    shifts->Reserve(entries.size() - static_cast<std::size_t>(burnIn));
    for (std::size_t j = static_cast<std::size_t>(burnIn); j < entries.size(); ++j)
        shifts->SetCoords(entries[j].first, reference.Diff(entries[j].second));
    return shifts;
}

std::unique_ptr<TCentroids> TCentroidTools::GetYearlyRangeCoordShifts(const TCentroids& centroids)
{
    const auto& entries = centroids.GetEntries();
    if (entries.empty())
        Fail("Yearly range shifts: no year to analyse (the series is empty)");
    auto shifts = std::make_unique<TCentroids>("");
    shifts->Reserve(entries.size());
    for (std::size_t j = 1; j < entries.size(); ++j) {
        const TYear year = entries[j].first;
        // The calendar year before, looked up by value: a gap in the series
        // is an error, not a shift over two years.
        const TPoint previous = centroids.GetCoords(static_cast<TYear>(std::int64_t{year} - 1));
        shifts->SetCoords(year, entries[j].second.Diff(previous));
    }
    return shifts;
}

std::unique_ptr<TCentroids> TCentroidTools::GetDiffs(const TCentroids& a, const TCentroids& b)
{
    auto diffs = std::make_unique<TCentroids>("");
    diffs->Reserve(a.GetNumYears());
    for (const auto& [year, point] : a.GetEntries())
        diffs->SetCoords(year, point.Diff(b.GetCoords(year)));
    return diffs;
}

std::unique_ptr<TCentroids> TCentroidTools::GetDiffInitial(const TCentroids& a, const TCentroids& b,
                                                           std::int32_t burnIn)
{
    const auto& entries = b.GetEntries();
    const auto n = static_cast<std::int64_t>(entries.size());
    if (n == 0)
        Fail("Initial differences: no year to analyse (the series is empty)");
    if (burnIn < 0 || burnIn > n)
        Fail("Initial differences: burn-in " + std::to_string(burnIn) + " is outside the allowed range 0 to " +
             std::to_string(n));
    const std::size_t referenceAt = burnIn > 0 ? static_cast<std::size_t>(burnIn) - 1 : 0;
    const TPoint reference = a.GetCoords(entries[referenceAt].first);
    auto diffs = std::make_unique<TCentroids>("");
    for (std::size_t j = static_cast<std::size_t>(burnIn); j < entries.size(); ++j)
        diffs->SetCoords(entries[j].first, reference.Diff(entries[j].second));
    return diffs;
}

std::unique_ptr<TCentroids> TCentroidTools::GetPropInitialRangeCoordShifts(const TCentroids& a, const TCentroids& b,
                                                                          std::int32_t burnIn)
{
    RequireBurnIn(burnIn, static_cast<std::int64_t>(b.GetNumYears()) - 1, "Proportional initial shifts");
    const auto diffs = GetDiffInitial(a, b, burnIn);
    const TPoint& first = diffs->GetEntries().front().second;
    const double firstX = std::fabs(first.X());
    const double firstY = std::fabs(first.Y());
    auto shifts = std::make_unique<TCentroids>("");
    shifts->Reserve(diffs->GetNumYears());
    for (const auto& [year, point] : diffs->GetEntries()) {
        const double dx = std::fabs(std::fabs(point.X()) - firstX);
        const double dy = std::fabs(std::fabs(point.Y()) - firstY);
        shifts->SetCoords(year, TPoint(dx / firstX * 100.0, dy / firstY * 100.0));
    }
    return shifts;
}

std::unique_ptr<TCentroids> TCentroidTools::GetPropYearlyRangeCoordShifts(const TCentroids& a, const TCentroids& b)
{
    const auto diffs = GetDiffs(a, b);
    const auto yearly = GetYearlyRangeCoordShifts(b);
    auto shifts = std::make_unique<TCentroids>("");
    shifts->Reserve(yearly->GetNumYears());
    for (const auto& [year, step] : yearly->GetEntries()) {
        const TPoint gap = diffs->GetCoords(year);
        shifts->SetCoords(year, TPoint(step.X() / gap.X() * 100.0, step.Y() / gap.Y() * 100.0));
    }
    return shifts;
}

// ---------------------------------------------------------------------------
// Smoothing

std::unique_ptr<TCentroids> TCentroidTools::MovingAverage(const TCentroids& centroids, std::int32_t window)
{
    RequireWindow(window, "Moving average");
    const auto& entries = centroids.GetEntries();
    const auto w = static_cast<std::size_t>(window);
    const std::size_t middle = (w - 1) / 2;
    auto smoothed = std::make_unique<TCentroids>("");
    smoothed->Reserve(entries.size());
    // Every window is summed afresh from its first entry: a running sum would
    // carry rounding from one window to the next.
    for (std::size_t i = 0; i + w <= entries.size(); ++i) {
        double sumX = 0.0, sumY = 0.0;
        for (std::size_t k = i; k < i + w; ++k) {
            sumX += entries[k].second.X();
            sumY += entries[k].second.Y();
        }
        smoothed->SetCoords(entries[i + middle].first,
                            TPoint(sumX / static_cast<double>(window), sumY / static_cast<double>(window)));
    }
    return smoothed;
}

std::unique_ptr<TCentroids> TCentroidTools::MedianSmoothing(const TCentroids& centroids, std::int32_t window)
{
    RequireWindow(window, "Median smoothing");
    const auto& entries = centroids.GetEntries();
    const auto w = static_cast<std::size_t>(window);
    const std::size_t middle = (w - 1) / 2;
    auto smoothed = std::make_unique<TCentroids>("");
    smoothed->Reserve(entries.size());
    if (w > entries.size())
        return smoothed;
    std::vector<double> xs(w), ys(w);
    // The lower median of a window is its element of rank `middle` after a
    // selection sort that takes a value only when strictly smaller, which
    // decides between 0.0 and -0.0 by window order. A window holding NaN has
    // no median: where a sort puts NaN depends on the order of the values,
    // so any pick would be arbitrary.
    auto median = [w, middle](std::vector<double>& values) {
        for (const double value : values)
            if (std::isnan(value))
                return kNaN;
        for (std::size_t a = 0; a + 1 < w; ++a) {
            std::size_t smallest = a;
            for (std::size_t j = a + 1; j < w; ++j)
                if (values[j] < values[smallest])
                    smallest = j;
            std::swap(values[a], values[smallest]);
        }
        return values[middle];
    };
    for (std::size_t i = 0; i + w <= entries.size(); ++i) {
        for (std::size_t k = 0; k < w; ++k) {
            xs[k] = entries[i + k].second.X();
            ys[k] = entries[i + k].second.Y();
        }
        smoothed->SetCoords(entries[i + middle].first, TPoint(median(xs), median(ys)));
    }
    return smoothed;
}

std::unique_ptr<TCentroids> TCentroidTools::ExponentialSmoothing(const TCentroids& centroids, double alpha)
{
    const auto& entries = centroids.GetEntries();
    auto smoothed = std::make_unique<TCentroids>("");
    smoothed->Reserve(entries.size());
    if (entries.empty())
        return smoothed;
    TPoint previous = entries.front().second;
    smoothed->SetCoords(entries.front().first, previous);
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const TPoint& observed = entries[i].second;
        previous = TPoint((observed.X() - previous.X()) * alpha + previous.X(),
                          (observed.Y() - previous.Y()) * alpha + previous.Y());
        smoothed->SetCoords(entries[i].first, previous);
    }
    return smoothed;
}

std::vector<double> TCentroidTools::MovingAverageSmoothing(std::vector<double> values, std::int32_t window)
{
    RequireWindow(window, "Moving average");
    const auto w = static_cast<std::size_t>(window);
    std::vector<double> smoothed;
    for (std::size_t i = 0; i + w <= values.size(); ++i) {
        double sum = 0.0;
        for (std::size_t k = i; k < i + w; ++k)
            sum += values[k];
        smoothed.push_back(sum / static_cast<double>(window));
    }
    return smoothed;
}

std::vector<double> TCentroidTools::ExponentialSmoothing(std::vector<double> values, double alpha)
{
    for (std::size_t i = 1; i < values.size(); ++i)
        values[i] = (values[i] - values[i - 1]) * alpha + values[i - 1];
    return values;
}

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

// The walk that picks a subpopulation: patchAt(k) is the k-th patch of the
// order; take(k, patch, population) receives every patch taken with the
// population it contributes.
template <class PatchAt, class Take>
void WalkSubpopulation(std::size_t n, PatchAt patchAt, double total, double proportion, TYear year, bool fromLow,
                       Take take)
{
    const double target = total * proportion;
    double accumulated = 0.0;
    for (std::size_t step = 0; target > accumulated && step < n; ++step) {
        const std::size_t k = fromLow ? step : n - 1 - step;
        const TPatch& patch = patchAt(k);
        if (!patch.HasYear(year))
            continue;
        const double previous = accumulated;
        const double population = patch.GetYear(year);
        accumulated += population;
        // The patch that crosses the target contributes only what is missing.
        take(k, patch, accumulated > target ? target - previous : population);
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
    if (total == 0.0)
        return TPoint(kNaN, kNaN);
    return TPoint(sumX / total, sumY / total);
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
    if (count == 0)
        return TPoint(kNaN, kNaN);
    return TPoint(sumX / static_cast<double>(count), sumY / static_cast<double>(count));
}

// One centroid per year of the subpopulation. Building a TPatches per year
// only to average it costs allocations and name look-ups that dominate (18 s
// against 0.7 s for 100,000 patches over 100 years), so the taken patches
// are averaged directly, in name order as the one-year centroid forms sum
// them.
std::unique_ptr<TCentroids> SubpopulationCentroids(
    const TPatches& patches, double proportion, char axis, bool fromLow,
    TPoint (*centroid)(const std::vector<TTaken>& taken, const std::vector<const TPatch*>& byRank))
{
    std::vector<const TPatch*> byRank;
    std::vector<double> values;
    byRank.reserve(patches.GetPatchMap().size());
    values.reserve(patches.GetPatchMap().size());
    for (const auto& [name, patch] : patches.GetPatchMap()) {
        byRank.push_back(patch.get());
        values.push_back(Ordinate(*patch, axis));
    }
    const std::vector<std::uint32_t> order = SelectionSortOrder(values);

    // Every year's total in one pass over each patch's years; patches are
    // visited in name order, so each total is summed as SumPopulations sums it.
    auto centroids = std::make_unique<TCentroids>("");
    const std::vector<TYear> years = TCentroidTools::MakeYearList(patches);
    centroids->Reserve(years.size());
    if (years.empty())
        return centroids;
    std::vector<double> totals(years.size(), 0.0);
    for (const TPatch* patch : byRank)
        patch->ForEachYear([&](TYear year, double population) {
            totals[static_cast<std::size_t>(std::int64_t{year} - years.front())] += population;
        });

    // The walk goes in ordinate order; the centroid needs name order. A bit
    // per rank marks the taken patches, read back in rank order: cheaper
    // than sorting the taken ones when many are taken.
    std::vector<std::uint64_t> isTaken((byRank.size() + 63) / 64, 0);
    std::vector<double> share(byRank.size(), 0.0);
    std::vector<TTaken> taken;
    for (std::size_t y = 0; y < years.size(); ++y) {
        const auto patchAt = [&](std::size_t k) -> const TPatch& { return *byRank[order[k]]; };
        const auto take = [&](std::size_t k, const TPatch&, double population) {
            isTaken[order[k] / 64] |= std::uint64_t{1} << (order[k] % 64);
            share[order[k]] = population;
        };
        WalkSubpopulation(order.size(), patchAt, totals[y], proportion, years[y], fromLow, take);
        taken.clear();
        for (std::size_t w = 0; w < isTaken.size(); ++w) {
            for (std::uint64_t word = isTaken[w]; word != 0; word &= word - 1) {
                const auto rank = static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(word)));
                taken.push_back(TTaken{rank, share[rank]});
            }
            isTaken[w] = 0;
        }
        centroids->SetCoords(years[y], centroid(taken, byRank));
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
    const auto patchAt = [&](std::size_t k) -> const TPatch& { return *patches.GetPatch(order[k]); };
    const auto take = [&](std::size_t, const TPatch& patch, double population) {
        auto copy = patch.ShallowClone();
        copy->SetYear(year, population);
        subpopulation->AddPatch(std::move(copy));
    };
    WalkSubpopulation(order.size(), patchAt, SumPopulations(patches, year), proportion, year, fromLow, take);
    return subpopulation;
}

std::unique_ptr<TCentroids> TCentroidTools::GetSubpopulationWeightedMeans(const TPatches& patches, double proportion,
                                                                          char axis, bool fromLow)
{
    return SubpopulationCentroids(patches, proportion, axis, fromLow, WeightedMeanOfTaken);
}

std::unique_ptr<TCentroids> TCentroidTools::GetSubpopulationMeans(const TPatches& patches, double proportion,
                                                                  char axis, bool fromLow)
{
    return SubpopulationCentroids(patches, proportion, axis, fromLow, MeanOfTaken);
}

// ---------------------------------------------------------------------------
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
    for (std::size_t blockStart = 0; blockStart < years.size(); blockStart += blockYears) {
        const std::size_t blockCount = std::min(blockYears, years.size() - blockStart);
        const std::int64_t firstYear = years[blockStart];
        const std::int64_t lastYear = firstYear + static_cast<std::int64_t>(blockCount) - 1;
        occupied.assign(blockCount * words, 0);
        for (std::size_t k = 0; k < located.size(); ++k) {
            const std::uint64_t bit = std::uint64_t{1} << (k % 64);
            std::uint64_t* column = occupied.data() + k / 64;
            located[k]->ForEachYear([&](TYear year, double population) {
                if (year >= firstYear && year <= lastYear && population > 0.0)
                    column[static_cast<std::size_t>(year - firstYear) * words] |= bit;
            });
        }
        for (std::size_t row = 0; row < blockCount; ++row) {
            points.clear();
            const std::uint64_t* bits = occupied.data() + row * words;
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
            const std::vector<TPoint> hull = TPointTools::FindConvexHull(points);
            areas.push_back(hull.empty() ? 0.0 : TPointTools::FindConvexPolygonArea(hull));
        }
    }
    return areas;
}

} // namespace quorvel
