#include "analysis/TQuantileTools.h"

#include "testlib/PatchFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using quorvel::TQuantileTools;

namespace {

using quorvel::testing::ErrorOf;
using quorvel::testing::MakePatches;
using quorvel::testing::SameDouble;
using quorvel::testing::TPatchSpec;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const std::vector<double> kShares{0.0, 0.05, 0.25, 0.5, 0.51, 0.95, 1.0};

// Worked out by hand, one year each: x of the patches A, B, C, ... in name
// order, their populations in year 0, and the quantile along x at each of
// kShares (0: smallest occupied x, 1: largest).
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
        const auto result = TQuantileTools::GetWeightedQuantiles(*MakePatches(specs), 'X', kShares);
        ASSERT_EQ(kShares.size(), result.size());
        for (std::size_t k = 0; k < kShares.size(); ++k) {
            ASSERT_EQ(1u, result[k].size());
            EXPECT_TRUE(SameDouble(c.expected[k], result[k][0]))
                << "P = " << kShares[k] << ": " << result[k][0] << ", expected " << c.expected[k];
        }
    }
}

TEST(TQuantileTools, YearsAxisAndShareOrder)
{
    // B lacks 2001 and C holds 2003 only; 2002 has no population. Along y.
    const auto patches = MakePatches({{"A", 0, 10, {{2000, 1}, {2001, 3}, {2002, 0}}},
                                      {"B", 0, 20, {{2000, 1}, {2002, 0}}},
                                      {"C", 0, 30, {{2003, 4}}}});
    // Shares in any order; each result row follows its share.
    const auto result = TQuantileTools::GetWeightedQuantiles(*patches, 'Y', {1.0, 0.5, 0.0, 0.75});
    const std::vector<std::vector<double>> expected{
        {20, 10, kNaN, 30}, // 1: the largest occupied y
        {10, 10, kNaN, 30}, // 0.5: A alone holds half of 2000
        {10, 10, kNaN, 30}, // 0: the smallest occupied y
        {20, 10, kNaN, 30},
    };
    ASSERT_EQ(expected.size(), result.size());
    for (std::size_t k = 0; k < expected.size(); ++k)
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_TRUE(SameDouble(expected[k][i], result[k][i])) << "row " << k << ", year " << 2000 + i;

    EXPECT_TRUE(TQuantileTools::GetWeightedQuantiles(*MakePatches({}), 'X', {0.5})[0].empty());
    EXPECT_TRUE(TQuantileTools::GetWeightedQuantiles(*patches, 'X', {}).empty());
}

TEST(TQuantileTools, SharesOutsideZeroToOneAreRefused)
{
    const auto patches = MakePatches({{"A", 0, 0, {{0, 1}}}});
    for (const auto& [share, text] : {std::pair{1.5, "1.5"}, {-0.25, "-0.25"}, {kNaN, "nan"}})
        EXPECT_EQ("Weighted quantiles: share " + std::string(text) + " is outside 0 to 1",
                  ErrorOf([&] { TQuantileTools::GetWeightedQuantiles(*patches, 'X', {0.5, share}); }));
}

} // namespace
