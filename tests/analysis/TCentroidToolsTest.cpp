/*
 * Unit tests for TCentroidTools: year lists, population sums, one-year and all-years centroids
 * (weighted by population and plain), patch cleaning by runs of non-zero entries, coordinate
 * shifts against a burn-in entry, differences between series, proportional shifts, and smoothing
 * of series and of plain value sequences. Helpers in the anonymous namespace build TPatches
 * collections from TPatchSpec rows and TCentroids series from (year, x, y) entries, and SeriesIs
 * compares a whole series entry by entry through SamePoint, which the rows expecting NaN rely on
 * to match. Most tests are tables: a Case struct, a cases array and a loop whose SCOPED_TRACE
 * names the failing row. The randomized test uses a fixed seed, so every run draws the same
 * collections.
 */
#include "analysis/TCentroidTools.h"

#include "testlib/PatchFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using quorvel::TCentroids;
using quorvel::TCentroidTools;
using quorvel::TPatch;
using quorvel::TPatches;
using quorvel::TPoint;
using quorvel::TYear;

namespace {

using quorvel::testing::SameDouble;
using quorvel::testing::TPatchSpec;

// The collection of the rows, held by value.
TPatches Collection(const std::vector<TPatchSpec>& specs)
{
    // Moves the collection out of the object MakePatches points to, so tests can hold a TPatches
    // by value and pass temporaries straight to the tools.
    return std::move(*quorvel::testing::MakePatches(specs));
}

// Serves both as a NaN input and as the expected result where a centroid has no defined value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool SamePoint(const TPoint& a, const TPoint& b)
{
    // Both coordinates must match under SameDouble; a single differing coordinate fails the point.
    return SameDouble(a.X(), b.X()) && SameDouble(a.Y(), b.Y());
}

// Populations of consecutive years from `first` on.
std::vector<std::pair<TYear, double>> YearRun(TYear first, const std::vector<double>& populations)
{
    // Years are consecutive from `first` in vector order, e.g. YearRun(1990, {5, 0, 4}) gives
    // (1990, 5), (1991, 0), (1992, 4).
    std::vector<std::pair<TYear, double>> years;
    for (std::size_t i = 0; i < populations.size(); ++i)
        years.emplace_back(static_cast<TYear>(first + static_cast<TYear>(i)), populations[i]);
    return years;
}

// Populations 1 for every year of [first, last].
std::vector<std::pair<TYear, double>> Span(TYear first, TYear last)
{
    // The count is inclusive of both ends: Span(1990, 2000) builds 11 entries, each with
    // population 1.
    return YearRun(first, std::vector<double>(static_cast<std::size_t>(last - first + 1), 1.0));
}

// A series entry: year and point.
struct Entry {
    TYear year;
    double x;
    double y;
};

TCentroids MakeSeries(const std::vector<Entry>& entries)
{
    // Every series built here carries the name "series", so a name check on a result tells it
    // apart from its input.
    TCentroids series("series");
    for (const Entry& e : entries)
        series.SetCoords(e.year, TPoint(e.x, e.y));
    return series;
}

// Consecutive years from `first` on with the given x values and y = 0.
TCentroids SeriesOfX(TYear first, const std::vector<double>& xs)
{
    // Years follow vector order from `first`: SeriesOfX(2000, {7}) is the single entry (2000, 7,
    // 0).
    TCentroids series("series");
    for (std::size_t i = 0; i < xs.size(); ++i)
        series.SetCoords(static_cast<TYear>(first + static_cast<TYear>(i)), TPoint(xs[i], 0));
    return series;
}

::testing::AssertionResult SeriesIs(const TCentroids& actual, const std::vector<Entry>& expected)
{
    // Returns an AssertionResult so that EXPECT_TRUE prints the first mismatch; the size is
    // checked first, so a short series reports its count rather than a missing entry.
    const auto& entries = actual.GetEntries();
    if (entries.size() != expected.size())
        return ::testing::AssertionFailure() << entries.size() << " entries, expected " << expected.size();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [year, point] = entries[i];
        // Entries are compared in their stored order, so the expected list must be written in that
        // same order as well as with the right years and points.
        if (year != expected[i].year || !SamePoint(point, TPoint(expected[i].x, expected[i].y)))
            return ::testing::AssertionFailure()
                   << "entry " << i << " is " << year << " (" << point.X() << ", " << point.Y() << "), expected "
                   << expected[i].year << " (" << expected[i].x << ", " << expected[i].y << ")";
    }
    return ::testing::AssertionSuccess();
}

std::vector<TYear> YearRange(TYear first, TYear last)
{
    // Inclusive of both ends; YearRange(1990, 1995) holds six years, and a range with last below
    // first is empty.
    std::vector<TYear> years;
    for (TYear y = first; y <= last; ++y)
        years.push_back(y);
    return years;
}

using quorvel::testing::ErrorOf;

} // namespace

// ---------------------------------------------------------------------------
// Year list and population sums

TEST(TCentroidTools, MakeYearListSpansAllPatchesWithYears)
{
    // columns: name, patches, expected year list
    struct Case {
        const char* name;
        std::vector<TPatchSpec> patches;
        std::vector<TYear> years;
    };
    // The rows expect one unbroken run of years from the earliest to the latest year held by any
    // patch, whatever the name order, with gaps between or inside patches filled, patches without
    // years ignored, and an empty list when no patch holds a year.
    const Case cases[] = {
        {"one patch", {{"A", 0, 0, Span(1990, 2000)}}, YearRange(1990, 2000)},
        {"wider patch second by name", {{"A", 0, 0, Span(1995, 2000)}, {"B", 0, 0, Span(1990, 2005)}},
         YearRange(1990, 2005)},
        {"wider patch first by name", {{"A", 0, 0, Span(1990, 2005)}, {"B", 0, 0, Span(1995, 2000)}},
         YearRange(1990, 2005)},
        {"gap between patches filled", {{"A", 0, 0, Span(1990, 1992)}, {"B", 0, 0, Span(1996, 1999)}},
         YearRange(1990, 1999)},
        {"gap inside a patch filled", {{"A", 0, 0, {{1990, 1}, {1995, 0}}}}, YearRange(1990, 1995)},
        {"patch without years ignored, negative years",
         {{"A", 0, 0, {}}, {"B", 0, 0, Span(-21000, -20990)}}, YearRange(-21000, -20990)},
        {"patch without years ignored, years above 99999999",
         {{"A", 0, 0, Span(150000000, 150000002)}, {"Z", 0, 0, {}}}, YearRange(150000000, 150000002)},
        {"no patch", {}, {}},
        {"only a patch without years", {{"A", 0, 0, {}}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The collection is a temporary built per row, so rows share no patches.
        EXPECT_EQ(TCentroidTools::MakeYearList(Collection(c.patches)), c.years);
    }
}

TEST(TCentroidTools, SumPopulationsAddsHoldersOfTheYear)
{
    // For 2000 the holders sum as 10 + (−2) + 0 = 8, so negative populations subtract; a year
    // nobody holds and an empty collection both give 0.
    const TPatches patches = Collection({
        {"A", 0, 0, {{2000, 10}, {2001, 1}}},
        {"B", 0, 0, {{2000, -2}}},
        {"C", 0, 0, {{2000, 0}, {2002, 7}}},
    });
    EXPECT_EQ(TCentroidTools::SumPopulations(patches, 2000), 8.0);
    EXPECT_EQ(TCentroidTools::SumPopulations(patches, 2001), 1.0);
    EXPECT_EQ(TCentroidTools::SumPopulations(patches, 1999), 0.0);
    EXPECT_EQ(TCentroidTools::SumPopulations(TPatches(), 2000), 0.0);
}

// ---------------------------------------------------------------------------
// Yearly centroids

TEST(TCentroidTools, CentroidsOfOneYear)
{
    // columns: name, patches, expected weighted centroid of 2000, expected plain mean of 2000
    struct Case {
        const char* name;
        std::vector<TPatchSpec> patches;
        TPoint weighted;
        TPoint mean;
    };
    // Worked row "two patches": weighted x = (0·1 + 10·3) / 4 = 7.5, plain x = (0 + 10) / 2 = 5.
    // The rows also pin down that the plain mean counts only patches with a population above zero
    // ("populations cancel" gives A alone at (1, 1); "only negative populations" gives NaN), while
    // the weighted form yields NaN whenever the populations sum to zero, as in 5 + (−5).
    const Case cases[] = {
        {"two patches", {{"A", 0, 0, {{2000, 1}}}, {"B", 10, 0, {{2000, 3}}}}, TPoint(7.5, 0), TPoint(5, 0)},
        {"a zero population changes nothing",
         {{"A", 0, 0, {{2000, 1}}}, {"B", 10, 0, {{2000, 3}}}, {"C", 100, 100, {{2000, 0}}}}, TPoint(7.5, 0),
         TPoint(5, 0)},
        {"a patch lacking the year is ignored",
         {{"A", 0, 0, {{2000, 1}}}, {"B", 10, 0, {{2000, 3}}}, {"C", 100, 100, {{1999, 5}, {2001, 5}}}},
         TPoint(7.5, 0), TPoint(5, 0)},
        {"y weighted too", {{"A", 2, 4, {{2000, 1}}}, {"B", 2, 8, {{2000, 1}}}}, TPoint(2, 6), TPoint(2, 6)},
        {"nobody holds the year", {{"A", 1, 1, {{1999, 5}}}}, TPoint(kNaN, kNaN), TPoint(kNaN, kNaN)},
        {"every population 0", {{"A", 1, 1, {{2000, 0}}}, {"B", 3, 3, {{2000, 0}}}}, TPoint(kNaN, kNaN),
         TPoint(kNaN, kNaN)},
        {"populations cancel", {{"A", 1, 1, {{2000, 5}}}, {"B", 3, 3, {{2000, -5}}}}, TPoint(kNaN, kNaN),
         TPoint(1, 1)},
        {"only negative populations", {{"A", 1, 1, {{2000, -2}}}}, TPoint(1, 1), TPoint(kNaN, kNaN)},
        {"no patch", {}, TPoint(kNaN, kNaN), TPoint(kNaN, kNaN)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TPatches patches = Collection(c.patches);
        const TPoint weighted = TCentroidTools::WeightedMeans(patches, 2000);
        const TPoint mean = TCentroidTools::Means(patches, 2000);
        EXPECT_TRUE(SamePoint(weighted, c.weighted)) << weighted.X() << ", " << weighted.Y();
        EXPECT_TRUE(SamePoint(mean, c.mean)) << mean.X() << ", " << mean.Y();
    }
}

// Sums that overflow (coordinates or populations near the largest double)
// still give the mean where it is a double: every form of the centroid.
TEST(TCentroidTools, CentroidsWhoseSumsOverflow)
{
    // Used to check that an infinite coordinate passes through to the centroid.
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // columns: name, patches, expected weighted centroid of 2000, expected plain mean of 2000
    struct Case {
        const char* name;
        std::vector<TPatchSpec> patches;
        TPoint weighted;
        TPoint mean;
    };
    // Worked rows: "products overflow" has weighted x = (−1e308·100 + 1e308·300) / 400 = 5e307,
    // although each product alone exceeds the largest double; "sums overflow" has 1e308 + 1.5e308
    // out of range yet its mean 1.25e308 is a double; "the total overflows" has the total 2e308
    // out of range yet weighted x = (0.5 + 1.5) / 2 = 1.
    const Case cases[] = {
        {"products overflow", {{"A", -1e308, 1, {{2000, 100}}}, {"B", 1e308, 3, {{2000, 300}}}}, TPoint(5e307, 2.5),
         TPoint(0, 2)},
        {"sums overflow", {{"A", 1e308, -1e308, {{2000, 1}}}, {"B", 1.5e308, -1.5e308, {{2000, 1}}}},
         TPoint(1.25e308, -1.25e308), TPoint(1.25e308, -1.25e308)},
        {"the total overflows", {{"A", 0.5, 2, {{2000, 1e308}}}, {"B", 1.5, 2, {{2000, 1e308}}}}, TPoint(1, 2),
         TPoint(1, 2)},
        {"an infinite coordinate stays", {{"A", kInf, 1, {{2000, 1}}}, {"B", 0, 1, {{2000, 1}}}}, TPoint(kInf, 1),
         TPoint(kInf, 1)},
    };
    // Accepts an exact SameDouble match first, which an infinite or NaN value needs since their
    // difference is NaN, or else a relative error of at most 1e-15 of the expected value; an
    // expected 0 therefore demands an exact result.
    auto near = [](const TPoint& a, const TPoint& b) {
        auto close = [](double p, double q) {
            return SameDouble(p, q) || std::fabs(p - q) <= 1e-15 * std::fabs(q);
        };
        return close(a.X(), b.X()) && close(a.Y(), b.Y());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TPatches patches = Collection(c.patches);
        // Five forms of the same centroid for 2000: one year, all years, the whole subpopulation
        // along x, and the two plain-mean forms.
        const TPoint one = TCentroidTools::WeightedMeans(patches, 2000);
        const TPoint all = TCentroidTools::WeightedMeans(patches)->GetCoords(2000);
        const TPoint edge = TCentroidTools::GetSubpopulationWeightedMeans(patches, 1.0, 'X', true)->GetCoords(2000);
        const TPoint mean = TCentroidTools::Means(patches, 2000);
        const TPoint means = TCentroidTools::Means(patches)->GetCoords(2000);
        EXPECT_TRUE(near(one, c.weighted)) << one.X() << ", " << one.Y();
        // The one-year and all-years forms must agree exactly, not just within the tolerance.
        EXPECT_TRUE(SamePoint(one, all)) << all.X() << ", " << all.Y();
        EXPECT_TRUE(near(edge, c.weighted)) << edge.X() << ", " << edge.Y();
        EXPECT_TRUE(near(mean, c.mean)) << mean.X() << ", " << mean.Y();
        EXPECT_TRUE(SamePoint(mean, means)) << means.X() << ", " << means.Y();
    }
}

TEST(TCentroidTools, CentroidsOfAllYearsCoverTheYearList)
{
    // 2000 gives weighted (0·1 + 10·3, 0·1 + 2·3) / 4 = (7.5, 1.5) and plain mean (5, 1); in 2001
    // B's population 0 leaves A alone at (0, 0); 2002 and 2003 lie inside the year list but nobody
    // holds them, so they are NaN; C has no years and adds nothing.
    const TPatches patches = Collection({
        {"A", 0, 0, {{2000, 1}, {2001, 1}, {2004, 2}}},
        {"B", 10, 2, {{2000, 3}, {2001, 0}}},
        {"C", 4, 4, {}},
    });
    const auto weighted = TCentroidTools::WeightedMeans(patches);
    const auto means = TCentroidTools::Means(patches);
    // The all-years series come back with an empty name.
    EXPECT_EQ(weighted->GetName(), "");
    EXPECT_EQ(means->GetName(), "");
    EXPECT_TRUE(SeriesIs(*weighted, {{2000, 7.5, 1.5},
                                     {2001, 0, 0},
                                     {2002, kNaN, kNaN},
                                     {2003, kNaN, kNaN},
                                     {2004, 0, 0}}));
    EXPECT_TRUE(SeriesIs(*means, {{2000, 5, 1}, {2001, 0, 0}, {2002, kNaN, kNaN}, {2003, kNaN, kNaN}, {2004, 0, 0}}));
    EXPECT_TRUE(TCentroidTools::WeightedMeans(TPatches())->IsEmpty());
    EXPECT_TRUE(TCentroidTools::Means(TPatches())->IsEmpty());
}

// The all-years forms are one-pass rewrites of the one-year forms: on random
// collections with gaps, zeros, negatives and cancelling sums, every year
// must agree bit for bit.
TEST(TCentroidTools, CentroidsOfAllYearsEqualOneYearForms)
{
    // Fixed seed: every run builds the same 200 collections, and a failure message's collection
    // number reproduces it.
    std::mt19937 random(7001);
    std::uniform_real_distribution<double> coordinate(-1000.0, 1000.0);
    for (int collection = 0; collection < 200; ++collection) {
        TPatches patches;
        const int count = 1 + static_cast<int>(random() % 12);
        for (int p = 0; p < count; ++p) {
            auto patch = std::make_unique<TPatch>("Pop " + std::to_string(random() % 40), "", coordinate(random),
                                                  coordinate(random));
            // Runs start at random years and may overlap the same patch's other runs.
            const int runs = static_cast<int>(random() % 4); // 0 runs: a patch without years
            for (int r = 0; r < runs; ++r) {
                const TYear first = 1990 + static_cast<TYear>(random() % 40);
                const int length = 1 + static_cast<int>(random() % 8);
                for (TYear y = first; y < first + length; ++y) {
                    double population = 0.0;
                    // Case 0 leaves 0, case 1 gives whole numbers of either sign that can cancel
                    // other populations, case 2 a fixed 3, and the other three cases a positive
                    // fraction.
                    switch (random() % 6) {
                    case 0: break;
                    case 1: population = -std::floor(coordinate(random)); break;
                    case 2: population = 3.0; break;
                    default: population = std::fabs(coordinate(random)) / 7.0;
                    }
                    patch->SetYear(y, population);
                }
            }
            patches.AddPatch(std::move(patch));
        }
        const std::vector<TYear> years = TCentroidTools::MakeYearList(patches);
        const auto weighted = TCentroidTools::WeightedMeans(patches);
        const auto means = TCentroidTools::Means(patches);
        // The year lists must match before years are compared, otherwise GetCoords could be asked
        // for a year the series lacks.
        ASSERT_EQ(weighted->GetYearList(), years);
        ASSERT_EQ(means->GetYearList(), years);
        // ASSERT stops at the first differing year, so one failure does not flood the log for the
        // rest of the collection.
        for (TYear year : years) {
            const TPoint w1 = TCentroidTools::WeightedMeans(patches, year);
            const TPoint w2 = weighted->GetCoords(year);
            ASSERT_TRUE(SamePoint(w1, w2)) << "collection " << collection << ", year " << year << ": one-year ("
                                           << w1.X() << ", " << w1.Y() << "), all-years (" << w2.X() << ", "
                                           << w2.Y() << ")";
            const TPoint m1 = TCentroidTools::Means(patches, year);
            const TPoint m2 = means->GetCoords(year);
            ASSERT_TRUE(SamePoint(m1, m2)) << "collection " << collection << ", year " << year;
        }
    }
}

// ---------------------------------------------------------------------------
// Patch cleaning

TEST(TCentroidTools, CleanPatchesNeedsAdjacentNonZeroEntries)
{
    // columns: name, the patch's (year, population) entries, threshold, kept
    struct Case {
        const char* name;
        std::vector<std::pair<TYear, double>> years;
        std::int32_t threshold;
        bool kept;
    };
    // The rows keep a patch when some run of at least `threshold` consecutive entries, in list
    // order rather than by calendar, is non-zero; a zero restarts the run, negatives and NaN count
    // as non-zero. E.g. 5, 0, 4, 4, 4 with threshold 3 is kept through the final 4, 4, 4, while 5,
    // 5, 0, 4, 4 peaks at a run of two and is dropped. Threshold 0 keeps everything, even a patch
    // without years; a negative threshold keeps nothing.
    const Case cases[] = {
        {"three adjacent after a zero", YearRun(1990, {5, 0, 4, 4, 4}), 3, true},
        {"longest run two", YearRun(1990, {5, 5, 0, 4, 4}), 3, false},
        {"run restarts after a zero", YearRun(1990, {1, 0, 1}), 2, false},
        {"calendar gaps are no gaps", {{1990, 1}, {1991, 1}, {1995, 1}}, 3, true},
        {"one non-zero with threshold 1", YearRun(1990, {0, 0, 2}), 1, true},
        {"all zero with threshold 1", YearRun(1990, {0, 0, 0}), 1, false},
        {"negative counts as non-zero", YearRun(1990, {-2, 3}), 2, true},
        {"NaN counts as non-zero", YearRun(1990, {kNaN, 1}), 2, true},
        {"fewer years than the threshold", YearRun(1990, {1, 1}), 3, false},
        {"threshold 0 keeps all zeros", YearRun(1990, {0, 0}), 0, true},
        {"threshold 0 keeps a patch without years", {}, 0, true},
        {"no years with threshold 1", {}, 1, false},
        {"negative threshold keeps nothing", YearRun(1990, {5, 5, 5}), -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TPatches patches = Collection({{"P", 0, 0, c.years}});
        const auto cleaned = TCentroidTools::CleanPatches(patches, c.threshold);
        EXPECT_EQ(cleaned->PatchExists("P"), c.kept);
        EXPECT_EQ(cleaned->GetNumPatches(), c.kept ? 1 : 0);
        // The form that consumes its input keeps the same patches.
        const auto inPlace = TCentroidTools::CleanPatches(quorvel::testing::MakePatches({{"P", 0, 0, c.years}}, 3.0),
                                                          c.threshold);
        EXPECT_EQ(inPlace->PatchExists("P"), c.kept);
        EXPECT_EQ(inPlace->GetResolution(), 3.0);
    }
}

TEST(TCentroidTools, CleanPatchesReturnsCopiesWithTheResolution)
{
    TPatches patches = Collection({
        {"A", 1, 2, YearRun(2000, {1, 2, 3})},
        {"B", 3, 4, YearRun(2000, {1, 0, 3})},
        {"C", 5, 6, {{1990, 4}, {2010, 5}}},
    });
    patches.SetResolution(-2.5);
    // With threshold 2, A (1, 2, 3) is kept, B (1, 0, 3) has only runs of one and is dropped, and
    // C is kept because 1990 and 2010 are adjacent entries.
    const auto cleaned = TCentroidTools::CleanPatches(patches, 2);
    // The resolution is copied even when negative.
    EXPECT_EQ(cleaned->GetResolution(), -2.5);
    ASSERT_EQ(cleaned->GetNames(), (std::vector<std::string>{"A", "C"}));
    TPatch* const copy = cleaned->GetPatch("A");
    // A kept patch is a distinct object, not the input's patch.
    EXPECT_NE(copy, patches.GetPatch("A"));
    EXPECT_EQ(copy->GetLocation(), TPoint(1, 2));
    EXPECT_EQ(copy->GetYearList(), (std::vector<TYear>{2000, 2001, 2002}));
    EXPECT_EQ(copy->GetYear(2001), 2.0);
    EXPECT_EQ(cleaned->GetPatch("C")->GetYearList(), (std::vector<TYear>{1990, 2010}));

    // Changing and extending the copy must leave the input patch and the input's patch count
    // untouched.
    copy->SetYear(2001, 99);
    copy->SetYear(2003, 1);
    EXPECT_EQ(patches.GetPatch("A")->GetYear(2001), 2.0);
    EXPECT_FALSE(patches.GetPatch("A")->HasYear(2003));
    EXPECT_EQ(patches.GetNumPatches(), 3);
}

// ---------------------------------------------------------------------------
// Range coordinate shifts

TEST(TCentroidTools, RangeCoordShiftsAgainstTheBurnInYear)
{
    // The expected shifts are the burn-in entry minus each later entry, where the burn-in is a
    // position in the series, not a year: with burn-in 2 the base is 2002 at (3, 4), so 2003 gives
    // (3 − 6, 4 − 6) = (−3, −2). Entries before the burn-in are dropped.
    const TCentroids series = MakeSeries({{2000, 0, 5}, {2001, 1, 5}, {2002, 3, 4}, {2003, 6, 6}, {2004, 10, 5}});
    // columns: burn-in, expected shifts
    struct Case {
        std::int32_t burnIn;
        std::vector<Entry> shifts;
    };
    const Case cases[] = {
        {0, {{2000, 0, 0}, {2001, -1, 0}, {2002, -3, 1}, {2003, -6, -1}, {2004, -10, 0}}},
        {2, {{2002, 0, 0}, {2003, -3, -2}, {2004, -7, -1}}},
        {4, {{2004, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.burnIn);
        const auto shifts = TCentroidTools::GetRangeCoordShifts(series, c.burnIn);
        EXPECT_EQ(shifts->GetName(), "");
        EXPECT_TRUE(SeriesIs(*shifts, c.shifts));
    }
}

TEST(TCentroidTools, RangeCoordShiftsRejectABurnInOutsideTheSeries)
{
    const TCentroids series = SeriesOfX(2000, {0, 1, 3, 6, 10});
    // columns: series, burn-in
    struct Case {
        const TCentroids* series;
        std::int32_t burnIn;
    };
    const TCentroids empty("");
    // Five entries allow burn-in positions 0 to 4 only; the empty series must throw too, though
    // its message is not checked.
    const Case cases[] = {{&series, -1}, {&series, 5}, {&series, 1000}, {&empty, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.burnIn);
        const std::string message = ErrorOf([&] { (void)TCentroidTools::GetRangeCoordShifts(*c.series, c.burnIn); });
        EXPECT_NE(message, "(no exception)");
        if (!c.series->IsEmpty()) {
            EXPECT_NE(message.find("range"), std::string::npos) << message;
            // The message must name the last allowed position, which is 4 for five entries.
            EXPECT_NE(message.find('4'), std::string::npos) << "the last allowed burn-in: " << message;
        }
    }
}

TEST(TCentroidTools, YearlyRangeCoordShifts)
{
    // Each year is that year minus the calendar year before it: 2002 gives (3 − 1, 0 − 1) = (2,
    // −1); the first year has no predecessor and is left out.
    const auto shifts = TCentroidTools::GetYearlyRangeCoordShifts(
        MakeSeries({{2000, 0, 1}, {2001, 1, 1}, {2002, 3, 0}, {2003, 6, 0}, {2004, 10, 2}}));
    EXPECT_TRUE(SeriesIs(*shifts, {{2001, 1, 0}, {2002, 2, -1}, {2003, 3, 0}, {2004, 4, 2}}));

    // A single entry has no predecessor, so the result is empty rather than an error.
    EXPECT_TRUE(TCentroidTools::GetYearlyRangeCoordShifts(SeriesOfX(2000, {7}))->IsEmpty());
    // 2002 is missing, so the step to 2003 asks for a year the series lacks and throws.
    EXPECT_EQ(ErrorOf([] { (void)TCentroidTools::GetYearlyRangeCoordShifts(MakeSeries({{2000, 0, 0}, {2001, 1, 1},
                                                                                       {2003, 2, 2}})); }),
              "Year does not exist.");
    EXPECT_NE(ErrorOf([] { (void)TCentroidTools::GetYearlyRangeCoordShifts(TCentroids("")); }), "(no exception)");
}

TEST(TCentroidTools, DiffsYearByYear)
{
    // The expected entries are a − b for each year of the first series: 2001 gives (4 − 1, 8 − 1)
    // = (3, 7). b's extra 1999 is ignored, while swapping the arguments asks a for 1999 and
    // throws.
    const TCentroids a = MakeSeries({{2000, 1, 2}, {2001, 4, 8}});
    const TCentroids b = MakeSeries({{1999, 9, 9}, {2000, 0, 5}, {2001, 1, 1}});
    EXPECT_TRUE(SeriesIs(*TCentroidTools::GetDiffs(a, a), {{2000, 0, 0}, {2001, 0, 0}}));
    EXPECT_TRUE(SeriesIs(*TCentroidTools::GetDiffs(a, b), {{2000, 1, -3}, {2001, 3, 7}}));
    EXPECT_EQ(ErrorOf([&] { (void)TCentroidTools::GetDiffs(b, a); }), "Year does not exist.");
}

TEST(TCentroidTools, DiffInitialAgainstTheYearBeforeTheBurnIn)
{
    // The rows subtract each year of b, from the burn-in position on, from a fixed entry of a: the
    // one before the burn-in position, or a's first entry for burn-in 0. Burn-in 2 gives 2002 as
    // (200 − 3, 60 − 4) = (197, 56). Burn-in 5, the series length, gives an empty series; 6 and −1
    // throw.
    const TCentroids a = MakeSeries({{2000, 100, 50}, {2001, 200, 60}, {2002, 300, 70}, {2003, 0, 0}, {2004, 0, 0}});
    const TCentroids b = MakeSeries({{2000, 0, 0}, {2001, 1, 2}, {2002, 3, 4}, {2003, 6, 8}, {2004, 10, 16}});
    // columns: burn-in, expected differences
    struct Case {
        std::int32_t burnIn;
        std::vector<Entry> diffs;
    };
    const Case cases[] = {
        {0, {{2000, 100, 50}, {2001, 99, 48}, {2002, 97, 46}, {2003, 94, 42}, {2004, 90, 34}}},
        {2, {{2002, 197, 56}, {2003, 194, 52}, {2004, 190, 44}}},
        {5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.burnIn);
        EXPECT_TRUE(SeriesIs(*TCentroidTools::GetDiffInitial(a, b, c.burnIn), c.diffs));
    }
    EXPECT_NE(ErrorOf([&] { (void)TCentroidTools::GetDiffInitial(a, b, -1); }), "(no exception)");
    EXPECT_NE(ErrorOf([&] { (void)TCentroidTools::GetDiffInitial(a, b, 6); }), "(no exception)");
}

TEST(TCentroidTools, ProportionalShifts)
{
    // A(2000) - B(y) has x differences 2, 3, 1, -4 and y differences 4, 2, 6, 4.
    const TCentroids a = MakeSeries({{2000, 10, 10}, {2001, 0, 0}, {2002, 0, 0}, {2003, 0, 0}});
    const TCentroids b = MakeSeries({{2000, 8, 6}, {2001, 7, 8}, {2002, 9, 4}, {2003, 14, 6}});
    EXPECT_TRUE(SeriesIs(*TCentroidTools::GetPropInitialRangeCoordShifts(a, b, 0),
                         {{2000, 0, 0}, {2001, 50, 50}, {2002, 50, 50}, {2003, 100, 0}}));

    // B moves by (1, 2) in 2001, where A - B is (4, -8).
    const TCentroids a2 = MakeSeries({{2000, 0, 0}, {2001, 5, -6}});
    // The expected values equal B's move divided by that year's A − B, in percent: 1 / 4 · 100 =
    // 25 and 2 / (−8) · 100 = −25, the sign kept.
    const TCentroids b2 = MakeSeries({{2000, 0, 0}, {2001, 1, 2}});
    EXPECT_TRUE(SeriesIs(*TCentroidTools::GetPropYearlyRangeCoordShifts(a2, b2), {{2001, 25, -25}}));
}

// ---------------------------------------------------------------------------
// Smoothing

TEST(TCentroidTools, MovingAverageOverFullWindows)
{
    // Only full windows produce entries, each labelled with the window's middle year, or the lower
    // middle for an even window: window 4 over 2000–2003 gives x (1 + 2 + 3 + 4) / 4 = 2.5 and y 3
    // / 4 = 0.75, labelled 2001. A window longer than the series gives nothing; a window of 0 or
    // below throws.
    const TCentroids series =
        MakeSeries({{2000, 1, 0}, {2001, 2, 0}, {2002, 3, 0}, {2003, 4, 3}, {2004, 10, 0}});
    // columns: window, expected smoothed series
    struct Case {
        std::int32_t window;
        std::vector<Entry> smoothed;
    };
    const Case cases[] = {
        {1, {{2000, 1, 0}, {2001, 2, 0}, {2002, 3, 0}, {2003, 4, 3}, {2004, 10, 0}}},
        {3, {{2001, 2, 0}, {2002, 3, 1}, {2003, (3.0 + 4.0 + 10.0) / 3.0, 1}}},
        {4, {{2001, 2.5, 0.75}, {2002, 4.75, 0.75}}},
        {5, {{2002, 4, 0.6}}},
        {6, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        EXPECT_TRUE(SeriesIs(*TCentroidTools::MovingAverage(series, c.window), c.smoothed));
    }
    EXPECT_NE(ErrorOf([&] { (void)TCentroidTools::MovingAverage(series, 0); }), "(no exception)");
    EXPECT_NE(ErrorOf([&] { (void)TCentroidTools::MovingAverage(series, -3); }), "(no exception)");
}

TEST(TCentroidTools, MedianSmoothingTakesTheLowerMiddle)
{
    // columns: name, series, window, expected smoothed series
    struct Case {
        const char* name;
        std::vector<Entry> series;
        std::int32_t window;
        std::vector<Entry> smoothed;
    };
    // Odd row: x 5, 1, 9 has median 5 and y 3, 7, 1 has median 3, labelled 2001. Even row: 4, 1,
    // 3, 2 sorts to 1, 2, 3, 4 and the lower of the two middles, 2, is taken, labelled 2001.
    const Case cases[] = {
        {"odd window", {{2000, 5, 3}, {2001, 1, 7}, {2002, 9, 1}, {2003, 2, 1}}, 3, {{2001, 5, 3}, {2002, 2, 1}}},
        {"even window", {{2000, 4, 0}, {2001, 1, 0}, {2002, 3, 0}, {2003, 2, 0}}, 4, {{2001, 2, 0}}},
        {"window 1", {{2000, 4, 1}, {2001, 1, 2}}, 1, {{2000, 4, 1}, {2001, 1, 2}}},
        {"window longer than the series", {{2000, 4, 1}, {2001, 1, 2}}, 3, {}},
        {"empty series", {}, 2, {}},
        // A sort would put the NaN first, in the middle or last depending on
        // where it stands in the window (1, 5 or NaN); y keeps its medians.
        {"a window holding NaN",
         {{2000, 1, 0}, {2001, 5, 0}, {2002, kNaN, 0}, {2003, 1, 0}, {2004, 5, 0}},
         3,
         {{2001, kNaN, 0}, {2002, kNaN, 0}, {2003, kNaN, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(SeriesIs(*TCentroidTools::MedianSmoothing(MakeSeries(c.series), c.window), c.smoothed));
    }
    EXPECT_NE(ErrorOf([] { (void)TCentroidTools::MedianSmoothing(SeriesOfX(2000, {1, 2, 3}), 0); }),
              "(no exception)");
}

TEST(TCentroidTools, ExponentialSmoothingOfASeries)
{
    // Each entry is half the new value plus half the previous smoothed value, starting from the
    // first entry: x 0, 0.5·10 + 0.5·0 = 5, 0.5·10 + 0.5·5 = 7.5, and y 4, 2, 1. A single entry is
    // returned as is and an empty series stays empty.
    EXPECT_TRUE(SeriesIs(*TCentroidTools::ExponentialSmoothing(MakeSeries({{2000, 0, 4}, {2001, 10, 0}, {2002, 10, 0}}),
                                                               0.5),
                         {{2000, 0, 4}, {2001, 5, 2}, {2002, 7.5, 1}}));
    EXPECT_TRUE(SeriesIs(*TCentroidTools::ExponentialSmoothing(MakeSeries({{1990, 3, -2}}), 0.5), {{1990, 3, -2}}));
    EXPECT_TRUE(TCentroidTools::ExponentialSmoothing(TCentroids(""), 0.5)->IsEmpty());
}

TEST(TCentroidTools, SmoothingOfValueSequences)
{
    using Values = std::vector<double>;
    // columns: values, window, expected moving averages
    struct Case {
        Values values;
        std::int32_t window;
        Values smoothed;
    };
    // Plain sequences follow the same full-window rule: {1, 2, 3, 4} with window 3 gives (1 + 2 +
    // 3) / 3 = 2 and (2 + 3 + 4) / 3 = 3, and a window longer than the sequence gives an empty
    // result.
    const Case cases[] = {
        {{1, 2, 3, 4}, 3, {2, 3}},
        {{1, 2, 3, 4}, 1, {1, 2, 3, 4}},
        {{1, 2, 3, 4}, 4, {2.5}},
        {{1, 2, 3, 4}, 5, {}},
        {{}, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        EXPECT_EQ(TCentroidTools::MovingAverageSmoothing(c.values, c.window), c.smoothed);
    }
    EXPECT_NE(ErrorOf([] { (void)TCentroidTools::MovingAverageSmoothing({1, 2}, 0); }), "(no exception)");

    // The value-sequence form of exponential smoothing matches the series form: 0, then 5, then
    // 7.5.
    EXPECT_EQ(TCentroidTools::ExponentialSmoothing(Values{0, 10, 10}, 0.5), (Values{0, 5, 7.5}));
    EXPECT_EQ(TCentroidTools::ExponentialSmoothing(Values{4}, 0.5), (Values{4}));
    EXPECT_TRUE(TCentroidTools::ExponentialSmoothing(Values{}, 0.5).empty());
}
