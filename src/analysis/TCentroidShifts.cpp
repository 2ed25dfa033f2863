/*
 * Turns centroid series into shifts: offsets from a reference entry after a burn-in, year-to-year
 * steps, year-by-year differences between two series, and those shifts as percentages. Each result
 * is a new TCentroids keyed by the input's years. The proportional forms build on GetDiffInitial,
 * GetDiffs and GetYearlyRangeCoordShifts.
 */
#include "analysis/TCentroidTools.h"

#include "analysis/TCentroidMeans.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quorvel {

using namespace centroid_detail;

namespace {

// Checks first <= position <= last for a position into a list of n entries,
// naming the allowed range in the message.
void RequireBurnIn(std::int32_t burnIn, std::int64_t last, const char* operation)
{
    // A last position below 0 means there are no entries. Otherwise burn-in must name an existing
    // entry, so 10 entries allow 0 to 9.
    if (last < 0)
        Fail(std::string(operation) + ": no year to analyse (the series is empty)");
    if (burnIn < 0 || burnIn > last)
        Fail(std::string(operation) + ": burn-in " + std::to_string(burnIn) + " is outside the allowed range 0 to " +
             std::to_string(last) + " (the series has " + std::to_string(last + 1) + " years)");
}

} // namespace

// ---------------------------------------------------------------------------
// Range coordinate shifts

std::unique_ptr<TCentroids> TCentroidTools::GetRangeCoordShifts(const TCentroids& centroids, std::int32_t burnIn)
{
    const auto& entries = centroids.GetEntries();
    RequireBurnIn(burnIn, static_cast<std::int64_t>(entries.size()) - 1, "Range shifts");
    // The reference is the entry at position burnIn, not the year burnIn. Earlier positions are
    // dropped, so 10 entries with burn-in 3 give 7 shifts.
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
    // The loop starts at the second entry, so the first year gets no shift and n entries give n -
    // 1.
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
    // Each year of a is looked up in b; years held only by b are ignored.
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
    // Unlike RequireBurnIn, this lets burnIn equal n, which leaves the result empty.
    if (burnIn < 0 || burnIn > n)
        Fail("Initial differences: burn-in " + std::to_string(burnIn) + " is outside the allowed range 0 to " +
             std::to_string(n));
    // The reference is the last burn-in entry, read from a at b's year. Burn-in 3 takes position 2
    // and diffs start at position 3. Burn-in 0 takes the first entry, which is then diffed too.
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
    // The stricter range 0 to n - 1 is checked first, so GetDiffInitial yields at least one entry
    // for front() to read.
    RequireBurnIn(burnIn, static_cast<std::int64_t>(b.GetNumYears()) - 1, "Proportional initial shifts");
    const auto diffs = GetDiffInitial(a, b, burnIn);
    const TPoint& first = diffs->GetEntries().front().second;
    const double firstX = std::fabs(first.X());
    const double firstY = std::fabs(first.Y());
    auto shifts = std::make_unique<TCentroids>("");
    shifts->Reserve(diffs->GetNumYears());
    for (const auto& [year, point] : diffs->GetEntries()) {
        // Percent change of magnitudes from the first diff: a first x of -4 and a later x of 6
        // give |6 - 4| / 4 * 100 = 50.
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
        // Signed, not absolute: a yearly step of 2 in x against a gap of 8 between a and b that
        // year gives 25.
        shifts->SetCoords(year, TPoint(step.X() / gap.X() * 100.0, step.Y() / gap.Y() * 100.0));
    }
    return shifts;
}

} // namespace quorvel
