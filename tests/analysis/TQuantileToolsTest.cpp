#include "analysis/TQuantileTools.h"

#include "testlib/PatchFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using quorvel::TPatch;
using quorvel::TPatches;
using quorvel::TPoint;
using quorvel::TQuantileTools;
using quorvel::TYear;

namespace {

using quorvel::testing::ErrorOf;
using quorvel::testing::MakePatches;
using quorvel::testing::SameDouble;
using quorvel::testing::TPatchSpec;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const std::vector<double> kShares{0.0, 0.05, 0.25, 0.5, 0.51, 0.95, 1.0};

// Worked out by hand, one year each: x of the patches A, B, C, ... in name
// order, their populations in year 0, and the quantile of x at each of
// kShares (0: smallest occupied x, 1: largest). Every patch lies at y = 7.
TEST(TQuantileTools, HandWorkedCases)
{
    const struct {
        const char* what;
        std::vector<double> x, population;
        std::vector<double> expected; // at 0, 0.05, 0.25, 0.5, 0.51, 0.95, 1
    } kCases[] = {
        // Shares 0.25, 0.5, 1: P = 0.25 and 0.5 land exactly on a step and
        // take its coordinate; nothing is interpolated.
        {"steps", {0, 1, 2}, {1, 1, 2}, {0, 0, 0, 1, 2, 2, 2}},
        // The walk goes by coordinate, not by name.
        {"unsorted", {2, 0, 1}, {2, 1, 1}, {0, 0, 0, 1, 2, 2, 2}},
        // B and C share x = 1: one step from 0.25 to 0.75.
        {"ties", {0, 1, 1, 3}, {1, 1, 1, 1}, {0, 0, 0, 1, 1, 3, 3}},
        // Unoccupied patches (0, negative) are neither steps nor the extent.
        {"unoccupied ends", {-5, 0, 1, 2, 9}, {0, 1, 1, 2, -3}, {0, 0, 0, 1, 2, 2, 2}},
        {"one occupied patch", {0, 1, 2}, {0, 5, 0}, {1, 1, 1, 1, 1, 1, 1}},
        {"no population", {0, 1}, {0, 0}, {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}},
        // 0.05 of 20 is reached exactly by the first patch of 1.
        {"decimal share on a step", {0, 1, 2}, {1, 9, 10}, {0, 0, 1, 1, 2, 2, 2}},
        // An occupied patch without x cannot be placed: no value; an empty
        // one does no harm.
        {"NaN x occupied", {0, kNaN, 2}, {1, 1, 1}, {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}},
        {"NaN x empty", {0, kNaN, 2}, {1, 0, 1}, {0, 0, 0, 0, 2, 2, 2}},
        {"infinite x", {-kInf, 0, kInf}, {1, 2, 1}, {-kInf, -kInf, -kInf, 0, 0, kInf, kInf}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<TPatchSpec> specs;
        for (std::size_t i = 0; i < c.x.size(); ++i)
            specs.push_back({std::string(1, static_cast<char>('A' + i)), c.x[i], 7.0, {{0, c.population[i]}}});
        const auto result = TQuantileTools::GetWeightedQuantiles(*MakePatches(specs), kShares);
        ASSERT_EQ(kShares.size(), result.size());
        for (std::size_t k = 0; k < kShares.size(); ++k) {
            EXPECT_EQ(std::vector<TYear>{0}, result[k].GetYearList());
            const TPoint quantile = result[k].GetCoords(0);
            EXPECT_TRUE(SameDouble(c.expected[k], quantile.X()))
                << "P = " << kShares[k] << ": " << quantile.X() << ", expected " << c.expected[k];
            // y is a coordinate of its own: a patch without x still has y.
            const bool noPopulation = std::string(c.what) == "no population";
            EXPECT_TRUE(SameDouble(noPopulation ? kNaN : 7.0, quantile.Y())) << "P = " << kShares[k];
        }
    }
}

TEST(TQuantileTools, YearsAxesAndShareOrder)
{
    // B lacks 2001 and C holds 2003 only; 2002 has no population.
    const auto patches = MakePatches({{"A", 3, 10, {{2000, 1}, {2001, 3}, {2002, 0}}},
                                      {"B", 2, 20, {{2000, 1}, {2002, 0}}},
                                      {"C", 1, 30, {{2003, 4}}}});
    // Shares in any order; each series follows its share. x and y are
    // ordered apart: in 2000 A is first along y, B along x.
    const auto result = TQuantileTools::GetWeightedQuantiles(*patches, {1.0, 0.5, 0.0, 0.75});
    const std::vector<std::vector<TPoint>> expected{
        {{3, 20}, {3, 10}, {kNaN, kNaN}, {1, 30}}, // 1: the largest occupied x and y
        {{2, 10}, {3, 10}, {kNaN, kNaN}, {1, 30}}, // 0.5: B alone holds half along x, A along y
        {{2, 10}, {3, 10}, {kNaN, kNaN}, {1, 30}}, // 0: the smallest occupied x and y
        {{3, 20}, {3, 10}, {kNaN, kNaN}, {1, 30}},
    };
    ASSERT_EQ(expected.size(), result.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ("", result[k].GetName());
        ASSERT_EQ((std::vector<TYear>{2000, 2001, 2002, 2003}), result[k].GetYearList());
        for (std::size_t i = 0; i < 4; ++i) {
            const TPoint actual = result[k].GetEntries()[i].second;
            EXPECT_TRUE(SameDouble(expected[k][i].X(), actual.X()) && SameDouble(expected[k][i].Y(), actual.Y()))
                << "series " << k << ", year " << 2000 + i << ": " << actual.X() << ", " << actual.Y();
        }
    }

    EXPECT_TRUE(TQuantileTools::GetWeightedQuantiles(*MakePatches({}), {0.5})[0].IsEmpty());
    EXPECT_TRUE(TQuantileTools::GetWeightedQuantiles(*patches, {}).empty());
}

// More years than one block of populations holds: the blocks meet without
// a seam.
TEST(TQuantileTools, ManyPatchesOverManyYears)
{
    // 5,000 patches over 1,000 years: patch k at x = k, holding 1 in the
    // years of its own residue class mod 4 and 0 otherwise; and always 3 at
    // x = 5000.
    TPatches patches;
    std::vector<double> populations(1000);
    for (int k = 0; k <= 5000; ++k) {
        std::string name = "P"; // appended: g++ 12 warns falsely (-Wrestrict) on "P" + ...
        name += std::to_string(100000 + k);
        auto patch = std::make_unique<TPatch>(name, "", k, 0.0);
        for (int t = 0; t < 1000; ++t)
            populations[static_cast<std::size_t>(t)] = k == 5000 ? 3.0 : (k % 4 == t % 4 ? 1.0 : 0.0);
        patch->SetYears(0, populations.data(), populations.size());
        patches.AddPatch(std::move(patch));
    }
    const auto result = TQuantileTools::GetWeightedQuantiles(patches, {0, 0.5, 1});
    for (int t = 0; t < 1000; ++t) {
        // Occupied in year t: x = t % 4, t % 4 + 4, ... (1,250 of 1 each),
        // and 5000 with 3: the median is the 627th of them.
        const double first = t % 4;
        ASSERT_EQ(first, result[0].GetCoords(t).X()) << t;
        ASSERT_EQ(first + 4 * 626, result[1].GetCoords(t).X()) << t;
        ASSERT_EQ(5000, result[2].GetCoords(t).X()) << t;
    }
}

TEST(TQuantileTools, SharesOutsideZeroToOneAreRefused)
{
    const auto patches = MakePatches({{"A", 0, 0, {{0, 1}}}});
    for (const auto& [share, text] : {std::pair{1.5, "1.5"}, {-0.25, "-0.25"}, {kNaN, "nan"}})
        EXPECT_EQ("Weighted quantiles: share " + std::string(text) + " is outside 0 to 1",
                  ErrorOf([&] { TQuantileTools::GetWeightedQuantiles(*patches, {0.5, share}); }));
}

// Along 135 degrees, the direction (h, -h) with h = sqrt(1/2), a patch at
// (x, y) lies at h (x - y): the order D, B, C, A of the fixture is neither
// its x order (A, C, B, D) nor its y order (C, D, B, A).
TEST(TQuantileTools, QuantilesAlongABearing)
{
    const double h = std::sqrt(0.5);
    // Year 0: shares 0.1, 0.3, 0.6, 1 along; year 1: only B and C occupied.
    const auto patches = MakePatches({{"A", 0, 4, {{0, 10}, {1, 0}}},
                                      {"B", 2, 2, {{0, 20}, {1, 5}}},
                                      {"C", 1, 0, {{0, 30}, {1, 5}}},
                                      {"D", 4, 1, {{0, 40}, {1, 0}}}});
    const std::vector<double> shares{0.05, 0.3, 0.5, 0.95};
    const auto along = TQuantileTools::GetWeightedQuantilesAlong(*patches, shares, TPoint(h, -h));
    // share, year 0, year 1 (positions h * (x - y))
    const struct {
        double year0, year1;
    } kExpected[] = {{-4, 0}, {0, 0}, {1, 0}, {3, 1}};
    ASSERT_EQ(shares.size(), along.size());
    for (std::size_t k = 0; k < shares.size(); ++k) {
        ASSERT_EQ(2u, along[k].size());
        EXPECT_NEAR(kExpected[k].year0 * h, along[k][0], 1e-15) << "P = " << shares[k];
        EXPECT_NEAR(kExpected[k].year1 * h, along[k][1], 1e-15) << "P = " << shares[k];
    }
    // Along the axes they are the quantiles of x and of y, bit for bit.
    const auto byAxis = TQuantileTools::GetWeightedQuantiles(*patches, shares);
    const auto alongX = TQuantileTools::GetWeightedQuantilesAlong(*patches, shares, TPoint(1, 0));
    const auto alongY = TQuantileTools::GetWeightedQuantilesAlong(*patches, shares, TPoint(0, 1));
    for (std::size_t k = 0; k < shares.size(); ++k)
        for (const TYear year : {0, 1}) {
            const auto i = static_cast<std::size_t>(year);
            EXPECT_TRUE(SameDouble(byAxis[k].GetCoords(year).X(), alongX[k][i]));
            EXPECT_TRUE(SameDouble(byAxis[k].GetCoords(year).Y(), alongY[k][i]));
        }
}

} // namespace
