#include "analysis/TCentroidTools.h"

#include "analysis/TWeightedSums.h"
#include "analysis/TWindowSmoothing.h"
#include "geometry/TPointTools.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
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

// The weighted mean of the terms that forEach hands to its callback as
// (x, y, weight), from terms scaled by powers of two so that no product and
// no sum can overflow: the way out when the plain sums do (coordinates or
// populations near the largest double), so that a mean that is itself
// representable comes out. Scaling by a power of two is exact; a term many
// orders below the largest may lose low bits as a subnormal number, too
// little to show in the mean. Empty when a term is not finite: then nothing
// better than the plain sums exists.
template <class ForEach>
std::optional<TPoint> ScaledWeightedMean(ForEach forEach)
{
    constexpr int kNone = std::numeric_limits<int>::min();
    int exponentX = kNone, exponentY = kNone, exponentW = kNone;
    bool finite = true;
    auto widen = [](int& exponent, double value) {
        if (value != 0.0)
            exponent = std::max(exponent, std::ilogb(value));
    };
    forEach([&](double x, double y, double weight) {
        finite = finite && std::isfinite(x) && std::isfinite(y) && std::isfinite(weight);
        widen(exponentX, x);
        widen(exponentY, y);
        widen(exponentW, weight);
    });
    if (!finite)
        return std::nullopt;
    // Every scaled magnitude below 1.
    auto scale = [&](int exponent) { return exponent == kNone ? 0 : exponent + 1; };
    const int scaleX = scale(exponentX), scaleY = scale(exponentY), scaleW = scale(exponentW);
    double sumX = 0.0, sumY = 0.0, total = 0.0;
    forEach([&](double x, double y, double weight) {
        const double w = std::ldexp(weight, -scaleW);
        sumX += std::ldexp(x, -scaleX) * w;
        sumY += std::ldexp(y, -scaleY) * w;
        total += w;
    });
    if (total == 0.0)
        return TPoint(kNaN, kNaN);
    return TPoint(std::ldexp(sumX / total, scaleX), std::ldexp(sumY / total, scaleY));
}

// sumX / total and sumY / total, the plain weighted mean as specified;
// where a sum has overflowed, the scaled mean of the same terms instead
// (forEach as for ScaledWeightedMean). NaN for a total of 0.
template <class ForEach>
TPoint MeanOfSums(double sumX, double sumY, double total, ForEach forEach)
{
    if (total == 0.0)
        return TPoint(kNaN, kNaN);
    const bool xFinite = std::isfinite(sumX) && std::isfinite(total);
    const bool yFinite = std::isfinite(sumY) && std::isfinite(total);
    if (xFinite && yFinite) [[likely]]
        return TPoint(sumX / total, sumY / total);
    const std::optional<TPoint> scaled = ScaledWeightedMean(forEach);
    return TPoint(xFinite || !scaled ? sumX / total : scaled->X(), yFinite || !scaled ? sumY / total : scaled->Y());
}

// The terms of one year's weighted mean, in name order.
auto WeightedTerms(const TPatches& patches, TYear year)
{
    return [&patches, year](auto&& take) {
        for (const auto& [name, patch] : patches.GetPatchMap())
            if (patch->HasYear(year))
                take(patch->GetX(), patch->GetY(), patch->GetYear(year));
    };
}

// The terms of one year's unweighted mean of occupied patches, in name order.
auto OccupiedTerms(const TPatches& patches, TYear year)
{
    return [&patches, year](auto&& take) {
        for (const auto& [name, patch] : patches.GetPatchMap())
            if (patch->HasYear(year) && patch->GetYear(year) > 0.0)
                take(patch->GetX(), patch->GetY(), 1.0);
    };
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
        patch->ForEachYear([&](TYear year, double population) {
            if (!(population > 0.0))
                return;
            const auto i = static_cast<std::size_t>(std::int64_t{year} - first);
            sumX[i] += x;
            sumY[i] += y;
            ++count[i];
        });
    }
    for (std::size_t i = 0; i < years.size(); ++i)
        centroids->SetCoords(years[i], MeanOfSums(sumX[i], sumY[i], static_cast<double>(count[i]),
                                                  OccupiedTerms(patches, years[i])));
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

namespace {

// A windowed smoother of TWindowSmoothing applied to x and y on their own,
// the value of each window stored under its middle year.
template <typename Smoother>
std::unique_ptr<TCentroids> SmoothCoordinates(const TCentroids& centroids, std::int32_t window, Smoother smoother)
{
    const auto& entries = centroids.GetEntries();
    const auto w = static_cast<std::size_t>(window);
    auto smoothed = std::make_unique<TCentroids>("");
    if (w > entries.size())
        return smoothed;
    std::vector<double> xs, ys;
    xs.reserve(entries.size());
    ys.reserve(entries.size());
    for (const auto& [year, point] : entries) {
        xs.push_back(point.X());
        ys.push_back(point.Y());
    }
    const std::vector<double> sx = smoother(xs, w);
    xs = {};
    const std::vector<double> sy = smoother(ys, w);
    ys = {};
    const std::size_t middle = (w - 1) / 2;
    smoothed->Reserve(sx.size());
    for (std::size_t i = 0; i < sx.size(); ++i)
        smoothed->SetCoords(entries[i + middle].first, TPoint(sx[i], sy[i]));
    return smoothed;
}

} // namespace

std::unique_ptr<TCentroids> TCentroidTools::MovingAverage(const TCentroids& centroids, std::int32_t window,
                                                          const TCheckpoint& checkpoint)
{
    RequireWindow(window, "Moving average");
    return SmoothCoordinates(centroids, window, [&](const std::vector<double>& values, std::size_t w) {
        return TWindowSmoothing::MovingAverages(values, w, checkpoint);
    });
}

std::unique_ptr<TCentroids> TCentroidTools::MedianSmoothing(const TCentroids& centroids, std::int32_t window,
                                                            const TCheckpoint& checkpoint)
{
    RequireWindow(window, "Median smoothing");
    return SmoothCoordinates(centroids, window, [&](const std::vector<double>& values, std::size_t w) {
        return TWindowSmoothing::Medians(values, w, checkpoint);
    });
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

std::vector<double> TCentroidTools::MovingAverageSmoothing(std::vector<double> values, std::int32_t window,
                                                           const TCheckpoint& checkpoint)
{
    RequireWindow(window, "Moving average");
    return TWindowSmoothing::MovingAverages(values, static_cast<std::size_t>(window), checkpoint);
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
    // Run by run: each year's total still takes the patches in name order,
    // and the adds of one run go to separate totals, so they vectorise.
    for (const TPatch* patch : byRank)
        patch->ForEachRun([&](TYear first, std::span<const double> run) {
            double* const into = totals.data() + (std::int64_t{first} - years.front());
            for (std::size_t i = 0; i < run.size(); ++i)
                into[i] += run[i];
        });

    // Each year's walk looks the year up in patch after patch: those of one
    // run of years (every patch read from a file) are read straight from
    // their populations, listed in walk order, without going through the
    // patches scattered over the heap.
    struct TWalkPatch {
        std::span<const double> run;
        std::int64_t first = 0;
    };
    std::vector<TWalkPatch> walkOrder(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        TYear first = 0;
        walkOrder[k].run = byRank[order[k]]->GetSingleRun(first);
        walkOrder[k].first = first;
    }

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

    // When every patch holds every year (as read from a file), the walk
    // reads each patch's populations by the year's index: no year look-up,
    // and the patches taken are the first ones of the walk.
    const std::size_t n = order.size();
    const std::size_t yearCount = years.size();
    bool everyYear = n > 0;
    for (std::size_t k = 0; everyYear && k < n; ++k)
        everyYear = walkOrder[k].first == years.front() && walkOrder[k].run.size() == yearCount;
    if (everyYear) {
        std::vector<const double*> runAt(n);
        std::vector<std::uint32_t> rankAt(n);
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t k = fromLow ? j : n - 1 - j;
            rankAt[j] = order[k];
            runAt[j] = walkOrder[k].run.data();
        }
        for (std::size_t y = 0; y < yearCount; ++y) {
            // As WalkSubpopulation walks: only the last patch taken can
            // carry the total past the target, and it gives what is missing.
            const double target = totals[y] * proportion;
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
            const TWalkPatch& entry = walkOrder[k];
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
        WalkSubpopulation(order.size(), populationAt, totals[y], proportion, fromLow, take);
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
