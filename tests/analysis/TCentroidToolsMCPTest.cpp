/*
 * Tests TCentroidTools' occupied points and minimum convex polygon areas. It checks which patches
 * count as occupied in a year, that the area is the true hull's whatever order the names give, and
 * that resolution plays no part. It also checks that the all-years GetMCPAreas matches the
 * one-year GetMCPArea bit for bit on fixed, random and drifting collections.
 */
#include "analysis/TCentroidTools.h"

#include "testlib/PatchFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

using quorvel::TCentroidTools;
using quorvel::TPatch;
using quorvel::TPatches;
using quorvel::TPoint;
using quorvel::TYear;

namespace {

using quorvel::testing::MakePatches;
using quorvel::testing::TPatchSpec;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One patch per location, all holding population 1 in year 1, named in the
// given order so that name order and location order can disagree.
std::unique_ptr<TPatches> Occupied(const std::vector<std::pair<std::string, TPoint>>& named)
{
    // Every patch holds population 1 in year 1 only, so these collections are queried for year 1.
    std::vector<TPatchSpec> specs;
    for (const auto& [name, location] : named)
        specs.push_back({name, location.X(), location.Y(), {{1, 1.0}}});
    return MakePatches(specs);
}

} // namespace

TEST(TCentroidToolsMCP, NonzeroPointsAreTheOccupiedLocationsInNameOrder)
{
    // Only a, c and e have a positive population in year 7. Zero, negative and NaN populations and
    // a patch held only in year 8 are left out, while c's 1e-300 still counts.
    const auto patches = MakePatches({{"e", 5, 5, {{7, 2}}},
                                      {"a", 1, 1, {{7, 0.5}}},
                                      {"zero", 2, 2, {{7, 0}}},
                                      {"negative", 3, 3, {{7, -1}}},
                                      {"nan", 4, 4, {{7, kNaN}}},
                                      {"other year", 6, 6, {{8, 9}}},
                                      {"c", 7, 7, {{6, 1}, {7, 1e-300}}}});
    // The points come in name order a, c, e, not in the order the patches were given.
    EXPECT_EQ(TCentroidTools::GetNonzeroPoints(*patches, 7), (std::vector<TPoint>{{1, 1}, {7, 7}, {5, 5}}));
    EXPECT_TRUE(TCentroidTools::GetNonzeroPoints(*patches, 9).empty());
}

TEST(TCentroidToolsMCP, AreaIsThatOfTheTrueHullWhateverTheNames)
{
    // columns: what the set shows, occupied locations, expected area
    struct Case {
        const char* what;
        std::vector<TPoint> locations;
        double area;
    };
    // Fewer than three points, collinear points or a point at infinity add no area. The triangle
    // is 4 x 3 / 2 = 6, and the square keeps 2 x 2 = 4 despite its inner and edge points.
    const Case cases[] = {
        {"no patch", {}, 0},
        {"one patch", {{2, 3}}, 0},
        {"two patches", {{0, 0}, {3, 4}}, 0},
        {"two patches off the grid (exactly 0)", {{25.3, 38.9}, {23.0, 24.1}}, 0},
        {"a patch at infinity is left out", {{0, 0}, {1, 0}, {0, 1}, {kInf, 0}}, 0.5},
        {"collinear", {{0, 0}, {2, 2}, {1, 1}, {3, 3}}, 0},
        {"unit square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1},
        {"triangle", {{4, 0}, {0, 0}, {0, 3}}, 6},
        {"square with inner and edge patches", {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 1}, {1, 0}, {0, 1.5}}, 4},
    };
    for (const Case& c : cases) {
        // naming starts sorted, so next_permutation runs through all n! orders, 5040 for the
        // seven-point case.
        std::vector<std::size_t> naming(c.locations.size());
        for (std::size_t i = 0; i < naming.size(); ++i)
            naming[i] = i;
        // Every assignment of names, hence every visiting order.
        do {
            std::vector<std::pair<std::string, TPoint>> named;
            for (std::size_t i = 0; i < naming.size(); ++i)
                named.emplace_back(std::string(1, static_cast<char>('a' + naming[i])), c.locations[i]);
            const double area = TCentroidTools::GetMCPArea(*Occupied(named), 1);
            // Degenerate hulls must give exactly 0, not a rounding residue.
            if (c.area == 0)
                EXPECT_EQ(area, 0.0) << c.what;
            else
                EXPECT_NEAR(area, c.area, 1e-12) << c.what;
        } while (std::next_permutation(naming.begin(), naming.end()));
    }
}

TEST(TCentroidToolsMCP, AreaCountsOccupiedPatchesOnlyAndIgnoresResolution)
{
    // Year 1: a, b and c give 4 x 3 / 2 = 6; d is empty and e has no finite x. Year 2: b is empty,
    // and a (0,0), c (0,3) and d (10,10) give 30 / 2 = 15 by the shoelace rule. No patch holds
    // year 3, so its area is exactly 0.
    auto patches = MakePatches({{"a", 0, 0, {{1, 1}, {2, 1}}},
                                {"b", 4, 0, {{1, 1}, {2, 0}}},
                                {"c", 0, 3, {{1, 1}, {2, 1}}},
                                {"d", 10, 10, {{1, 0}, {2, 1}}},
                                {"e", kNaN, 50, {{1, 1}, {2, 1}}}});
    // The expected areas are those of the raw coordinates, so this resolution must not scale them.
    patches->SetResolution(1000.0);
    EXPECT_NEAR(TCentroidTools::GetMCPArea(*patches, 1), 6.0, 1e-12);
    EXPECT_NEAR(TCentroidTools::GetMCPArea(*patches, 2), 15.0, 1e-12);
    EXPECT_EQ(TCentroidTools::GetMCPArea(*patches, 3), 0.0);
}

TEST(TCentroidToolsMCP, AreasGiveEachYearOfTheListAsTheOneYearFormDoes)
{
    // Years 3 and 4 are held by nobody; year 5 by one patch only.
    const auto small = MakePatches({{"a", 0, 0, {{1, 1}, {2, 1}}},
                                    {"b", 1, 0, {{1, 1}, {2, 1}, {5, 1}}},
                                    {"c", 1, 1, {{1, 1}}},
                                    {"d", 0, 1, {{1, 1}, {2, 1}}}});
    // Year 1 is the unit square and year 2 the triangle a, b, d of area 0.5. Years 3 and 4 have no
    // patch, and year 5 has a single point.
    const std::vector<double> expected{1, 0.5, 0, 0, 0};
    const std::vector<double> smallAreas = TCentroidTools::GetMCPAreas(*small);
    ASSERT_EQ(smallAreas.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(smallAreas[i], expected[i], 1e-12) << "year " << 1 + i;
    EXPECT_TRUE(TCentroidTools::GetMCPAreas(TPatches()).empty());

    // Random collections on small grids (repeated and collinear locations),
    // patches with year gaps, empty patches and patches without a finite
    // location.
    std::mt19937 random(5);
    for (int round = 0; round < 40; ++round) {
        // Coordinate ranges widen with the round. Populations run from -1 to 2, so some are
        // negative or zero. `years` gives both how many entries a patch has and, doubled from
        // 1990, which years, so the years have gaps.
        std::uniform_int_distribution<int> coordinate(-3 - round, 3 + round), population(-1, 2), years(0, 6);
        std::vector<TPatchSpec> specs;
        for (int i = 0; i < 80; ++i) {
            // Appended rather than "P" + ...: g++ 12 warns falsely (-Wrestrict) on that form.
            std::string name = "P";
            name += std::to_string(i);
            TPatchSpec spec{name, static_cast<double>(coordinate(random)),
                           static_cast<double>(coordinate(random)), {}};
            // Patch 0 has neither x nor y finite, and some other patches have a NaN x, a NaN y or
            // a y of -inf. Both forms must leave them out alike.
            if (i % 17 == 0)
                spec.x = kNaN;
            if (i % 19 == 0)
                spec.y = kNaN;
            if (i % 23 == 1)
                spec.y = -kInf;
            const int held = years(random);
            for (int k = 0; k < held; ++k)
                spec.years.emplace_back(static_cast<TYear>(1990 + years(random) * 2), population(random));
            specs.push_back(spec);
        }
        const auto patches = MakePatches(specs);
        const std::vector<TYear> yearList = TCentroidTools::MakeYearList(*patches);
        const std::vector<double> areas = TCentroidTools::GetMCPAreas(*patches);
        ASSERT_EQ(areas.size(), yearList.size());
        for (std::size_t i = 0; i < yearList.size(); ++i)
            EXPECT_EQ(areas[i], TCentroidTools::GetMCPArea(*patches, yearList[i])) << "round " << round;
    }
}

// A range that drifts across a jittered grid, year after year, with patches
// that blink out and patches that share a location: the corners of one
// year's hull leave in some years and stay in others, and each year's area
// must be the one-year form's, bit for bit.
TEST(TCentroidToolsMCP, AreasOfADriftingRangeAreThoseOfTheOneYearForm)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3), unit(0.0, 1.0);
    for (int round = 0; round < 30; ++round) {
        std::vector<TPatchSpec> specs;
        for (int i = 0; i < 150; ++i) {
            std::string name = "P";
            name += std::to_string(i);
            // 150 patches on a 15 x 10 grid, each moved by up to 0.3 in x and y.
            TPatchSpec spec{name, i % 15 + jitter(random), i / 15 + jitter(random), {}};
            // Patches 5, 16, 27 and so on share the location of the patch before them.
            if (i % 11 == 5) { // the location of the patch before
                spec.x = specs.back().x;
                spec.y = specs.back().y;
            }
            specs.push_back(spec);
        }
        // Patches within 2 to 6 of a centre are in the band. The centre moves 0.35 a year, from
        // -2.65 in year 1 to 18 in year 60, across x of about -0.3 to 14.3.
        const double width = 2.0 + round % 5;
        for (TYear year = 1; year <= 60; ++year) {
            const double centre = -3.0 + 0.35 * year;
            for (TPatchSpec& spec : specs) {
                // About 8 % of the patches in the band drop out each year, and the rest hold
                // between 1 and 2.
                const bool inRange = std::abs(spec.x - centre) <= width && unit(random) > 0.08;
                spec.years.emplace_back(year, inRange ? 1.0 + unit(random) : 0.0);
            }
        }
        const auto patches = MakePatches(specs);
        const std::vector<double> areas = TCentroidTools::GetMCPAreas(*patches);
        ASSERT_EQ(areas.size(), 60u);
        for (std::size_t i = 0; i < areas.size(); ++i)
            EXPECT_EQ(areas[i], TCentroidTools::GetMCPArea(*patches, static_cast<TYear>(i + 1)))
                << "round " << round << ", year " << i + 1;
    }
}
