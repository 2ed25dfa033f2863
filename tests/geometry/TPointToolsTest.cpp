#include "geometry/TPointTools.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using quorvel::TPoint;
using quorvel::TPointTools;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using Points = std::vector<TPoint>;

// Sign of the cross product (a - o) x (b - o) in exact rational arithmetic
// (GMP converts every finite double exactly): the oracle the hull is checked
// against.
int Cross(const TPoint& o, const TPoint& a, const TPoint& b)
{
    const mpq_class ox(o.X()), oy(o.Y()), ax(a.X()), ay(a.Y()), bx(b.X()), by(b.Y());
    return sgn(mpq_class((ax - ox) * (by - oy) - (ay - oy) * (bx - ox)));
}

bool Lower(const TPoint& a, const TPoint& b)
{
    return a.Y() < b.Y() || (a.Y() == b.Y() && a.X() < b.X());
}

// Checks that hull is the true convex hull of the finite points:
// corners are input points, strictly convex and counterclockwise from the
// lowest point, and every input point lies inside or on the hull.
void ExpectTrueHull(const Points& input, const Points& hull)
{
    SCOPED_TRACE(testing::Message() << input.size() << " points, hull of " << hull.size());
    if (input.empty()) {
        EXPECT_TRUE(hull.empty());
        return;
    }
    ASSERT_FALSE(hull.empty());
    for (const TPoint& corner : hull)
        EXPECT_NE(std::find(input.begin(), input.end(), corner), input.end());
    const TPoint lowest = *std::min_element(input.begin(), input.end(), Lower);
    EXPECT_EQ(hull.front(), lowest);

    if (hull.size() == 1) {
        for (const TPoint& p : input)
            EXPECT_EQ(p, hull[0]);
        return;
    }
    if (hull.size() == 2) {
        EXPECT_NE(hull[0], hull[1]);
        const double minX = std::min(hull[0].X(), hull[1].X()), maxX = std::max(hull[0].X(), hull[1].X());
        for (const TPoint& p : input) {
            EXPECT_EQ(Cross(hull[0], hull[1], p), 0);
            EXPECT_TRUE(p.Y() >= hull[0].Y() && p.Y() <= hull[1].Y() && p.X() >= minX && p.X() <= maxX);
        }
        return;
    }
    const std::size_t n = hull.size();
    for (std::size_t i = 0; i < n; ++i) {
        const TPoint& a = hull[i];
        const TPoint& b = hull[(i + 1) % n];
        EXPECT_GT(Cross(a, b, hull[(i + 2) % n]), 0) << "corner " << (i + 1) % n << " is not a strict left turn";
        for (const TPoint& p : input)
            EXPECT_GE(Cross(a, b, p), 0) << "(" << p.X() << ", " << p.Y() << ") lies outside edge " << i;
    }
}

// Exact at the quarter turns, where sin and cos of radians are not: along
// 0 and 90 degrees a position must be exactly the y and the x coordinate.
TEST(TPointTools, BearingDirectionAndPositionAlongIt)
{
    const double h = std::sqrt(0.5);
    const double r3 = std::sqrt(3.0) / 2.0;
    // bearing in degrees, expected direction (x, y), exact?
    const struct {
        double degrees, x, y;
        bool exact;
    } kCases[] = {
        {0, 0, 1, true},      {90, 1, 0, true},     {180, 0, -1, true},  {270, -1, 0, true},
        {360, 0, 1, true},    {-90, -1, 0, true},   {450, 1, 0, true},   {45, h, h, false},
        {135, h, -h, false},  {225, -h, -h, false}, {315, -h, h, false}, {30, 0.5, r3, false},
        {120, r3, -0.5, false}, {300, -r3, 0.5, false},
    };
    for (const auto& c : kCases) {
        const TPoint d = TPointTools::BearingDirection(c.degrees);
        if (c.exact) {
            EXPECT_EQ(c.x, d.X()) << c.degrees;
            EXPECT_EQ(c.y, d.Y()) << c.degrees;
        } else {
            EXPECT_NEAR(c.x, d.X(), 1e-15) << c.degrees;
            EXPECT_NEAR(c.y, d.Y(), 1e-15) << c.degrees;
        }
    }
    EXPECT_TRUE(std::isnan(TPointTools::BearingDirection(kNaN).X()));
    EXPECT_TRUE(std::isnan(TPointTools::BearingDirection(kInf).Y()));

    // point, bearing, expected position along it
    const struct {
        TPoint p;
        double degrees, along;
    } kAlong[] = {
        {{0.1, 0.7}, 0, 0.7},   {{0.1, 0.7}, 90, 0.1}, {{0.1, 0.7}, 180, -0.7}, {{0.1, 0.7}, 270, -0.1},
        // A zero component ignores what it would multiply.
        {{kInf, 2}, 0, 2},      {{kNaN, 2}, 0, 2},     {{3, kNaN}, 90, 3},      {{-kInf, 2}, 90, -kInf},
        {{3, 4}, 45, 7 * h},    {{3, 4}, 135, -h},
    };
    for (const auto& c : kAlong) {
        const double along = TPointTools::Along(c.p, TPointTools::BearingDirection(c.degrees));
        if (std::fmod(c.degrees, 90.0) == 0.0)
            EXPECT_EQ(c.along, along) << c.p.X() << ", " << c.p.Y() << " along " << c.degrees;
        else
            EXPECT_NEAR(c.along, along, 1e-14) << c.p.X() << ", " << c.p.Y() << " along " << c.degrees;
    }
}

} // namespace

TEST(TPointTools, ThetaIsAPseudoAngleExactAtCompassPoints)
{
    // columns: target seen from the origin, expected pseudo-angle
    struct Case {
        TPoint to;
        double theta;
    };
    const Case cases[] = {
        {{1, 0}, 0},     {{1, 1}, 45},    {{0, 1}, 90},    {{-1, 1}, 135}, {{-1, 0}, 180},
        {{-1, -1}, 225}, {{0, -1}, 270},  {{1, -1}, 315},  {{2, 1}, 30},   {{1, 2}, 60},
        {{-2, 1}, 150},  {{0, 0}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(TPointTools::Theta(TPoint(0, 0), c.to), c.theta) << c.to.X() << ", " << c.to.Y();
        // Only the difference counts.
        EXPECT_DOUBLE_EQ(TPointTools::Theta(TPoint(5, -3), TPoint(5 + c.to.X(), -3 + c.to.Y())), c.theta);
    }
}

TEST(TPointTools, HullOfSmallFixedSets)
{
    // columns: what the set shows, input points, expected corners
    struct Case {
        const char* what;
        Points input;
        Points corners;
    };
    const Case cases[] = {
        {"no point", {}, {}},
        {"one point", {{3, 4}}, {{3, 4}}},
        {"one point repeated", {{3, 4}, {3, 4}, {3, 4}}, {{3, 4}}},
        {"zeros of both signs are one point", {{0.0, -0.0}, {-0.0, 0.0}}, {{0, 0}}},
        {"two points, highest first", {{1, 5}, {2, 1}}, {{2, 1}, {1, 5}}},
        {"collinear with repeats, unsorted", {{2, 2}, {4, 4}, {0, 0}, {2, 2}, {1, 1}, {3, 3}}, {{0, 0}, {4, 4}}},
        {"horizontal line, leftmost is lowest", {{5, 1}, {2, 1}, {9, 1}}, {{2, 1}, {9, 1}}},
        {"square with edge and inner points, clockwise input",
         {{0, 1}, {1, 1}, {1, 0}, {0, 0}, {0.5, 0}, {1, 0.5}, {0.5, 0.5}, {0, 0.25}},
         {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {"two lowest points: the left one starts", {{3, 0}, {0, 0}, {1, 2}}, {{0, 0}, {3, 0}, {1, 2}}},
        {"diamond", {{1, 2}, {0, 1}, {2, 1}, {1, 0}, {1, 1}}, {{1, 0}, {2, 1}, {1, 2}, {0, 1}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPointTools::FindConvexHull(c.input), c.corners) << c.what;
}

TEST(TPointTools, HullMatchesBruteForceOnRandomGrids)
{
    std::mt19937 random(20240611);
    // Small grids force many repeated and collinear points; the wide one
    // gives general position.
    const int extents[] = {1, 2, 3, 5, 8, 1000000};
    for (int round = 0; round < 400; ++round) {
        const int extent = extents[round % std::size(extents)];
        std::uniform_int_distribution<int> coordinate(-extent, extent);
        std::uniform_int_distribution<int> count(0, 60);
        Points input(static_cast<std::size_t>(count(random)));
        for (TPoint& p : input)
            p = TPoint(coordinate(random), coordinate(random));
        const Points copy = input;
        ExpectTrueHull(input, TPointTools::FindConvexHull(input));
        ASSERT_EQ(input, copy);
    }
}

TEST(TPointTools, HullOrientationIsExactForNearlyCollinearPoints)
{
    // A point a few units in the last place off the line y = x, seen with
    // two far points on that line: a plain double cross product gets the
    // side wrong for many of these, so the hull would drop or keep the
    // wrong corner.
    const double ulp = std::ldexp(1.0, -53);
    const TPoint far1(12, 12), far2(24, 24);
    for (int i = 0; i < 32; ++i) {
        for (int j = 0; j < 32; ++j) {
            const TPoint near(0.5 + i * ulp, 0.5 + j * ulp);
            const Points hull = TPointTools::FindConvexHull({far2, near, far1});
            // Twice the signed area of near, far1, far2 is 12 (j - i) ulp.
            Points expected{near, far2};
            if (j > i)
                expected = {near, far1, far2};
            else if (j < i)
                expected = {near, far2, far1};
            EXPECT_EQ(hull, expected) << "i = " << i << ", j = " << j;
        }
    }
}

TEST(TPointTools, HullIsExactWhereCollinearTestsRoundTheirDifferences)
{
    // Points on the line y = x and on lines of slope 2, some huge and some
    // with quarter fractions: exactly collinear triples whose differences
    // (huge minus small) round, next to triples whose differences and
    // products are exact, which the orientation test decides without the
    // exact sum.
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> pick(0, 5), count(3, 12), small(-8, 8);
    const auto value = [&](int k) -> double {
        switch (pick(random)) {
        case 0: return std::ldexp(1.0, 60) + k;           // rounds to 2^60 for small k
        case 1: return std::ldexp(static_cast<double>(k), 54);
        case 2: return k + 0.25;
        default: return k;
        }
    };
    for (int round = 0; round < 3000; ++round) {
        Points input(static_cast<std::size_t>(count(random)));
        for (TPoint& p : input) {
            const double v = value(small(random));
            p = pick(random) < 3 ? TPoint(v, v) : TPoint(v, 2 * v + (pick(random) == 0 ? 0.25 : 0.0));
        }
        SCOPED_TRACE(testing::Message() << "round " << round);
        ExpectTrueHull(input, TPointTools::FindConvexHull(input));
    }
}

TEST(TPointTools, HullIgnoresPointsWithNaN)
{
    const Points input{{kNaN, 0}, {0, 0}, {2, 0}, {0, kNaN}, {2, 2}, {kNaN, kNaN}, {0, 2}, {1, kNaN}};
    EXPECT_EQ(TPointTools::FindConvexHull(input), (Points{{0, 0}, {2, 0}, {2, 2}, {0, 2}}));
    EXPECT_TRUE(TPointTools::FindConvexHull({{kNaN, 1}, {1, kNaN}}).empty());
    EXPECT_EQ(TPointTools::FindConvexHull({{kNaN, 1}, {7, 8}}), (Points{{7, 8}}));
}

TEST(TPointTools, HullIsExactForExtremeCoordinates)
{
    // columns: what the set shows, input points, expected corners
    struct Case {
        const char* what;
        Points input;
        Points corners;
    };
    constexpr double kMax = std::numeric_limits<double>::max();
    constexpr double kTiny = std::numeric_limits<double>::denorm_min();
    const Case cases[] = {
        {"products overflow", {{0, 0}, {1, kMax}, {2.5e299, 1}}, {{0, 0}, {2.5e299, 1}, {1, kMax}}},
        {"products underflow", {{0, 0}, {1e-162, 0}, {0, 1e-162}}, {{0, 0}, {1e-162, 0}, {0, 1e-162}}},
        {"differences overflow", {{-kMax, -kMax}, {kMax, -kMax}, {kMax, kMax}, {-kMax, kMax}, {0, 0}},
         {{-kMax, -kMax}, {kMax, -kMax}, {kMax, kMax}, {-kMax, kMax}}},
        {"subnormal square with its centre", {{0, 0}, {2 * kTiny, 0}, {2 * kTiny, 2 * kTiny}, {0, 2 * kTiny}, {kTiny, kTiny}},
         {{0, 0}, {2 * kTiny, 0}, {2 * kTiny, 2 * kTiny}, {0, 2 * kTiny}}},
        {"collinear across the whole range", {{-kMax, -kMax}, {kTiny, kTiny}, {kMax, kMax}, {0, 0}}, {{-kMax, -kMax}, {kMax, kMax}}},
        {"infinite points are left out", {{0, 0}, {1, 0}, {0, 1}, {kInf, 0}}, {{0, 0}, {1, 0}, {0, 1}}},
        {"infinite and NaN points are left out", {{-kInf, 5}, {2, 2}, {kNaN, kInf}, {3, -kInf}}, {{2, 2}}},
        {"only infinite points", {{kInf, kInf}, {-kInf, 0}}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPointTools::FindConvexHull(c.input), c.corners) << c.what;
}

TEST(TPointTools, HullMatchesBruteForceOnExtremeExponents)
{
    // Coordinates m * 2^e over the whole exponent range, subnormals and
    // DBL_MAX included, where the cross products of plain doubles overflow
    // or underflow. Small grids scaled by powers of two (one per axis, which
    // keeps collinearity) give exactly collinear and repeated points at
    // every scale; both kinds are also mixed in one set.
    std::mt19937 random(20240612);
    std::uniform_int_distribution<int> exponent(-1074, 971), gridExponent(-1074, 1000), small(-3, 3);
    std::uniform_int_distribution<std::int64_t> mantissa(-(std::int64_t{1} << 53) + 1, (std::int64_t{1} << 53) - 1);
    std::uniform_int_distribution<int> count(0, 14), kind(0, 9);
    constexpr double kMax = std::numeric_limits<double>::max();
    const auto extreme = [&] {
        switch (kind(random)) {
        case 0: return 0.0;
        case 1: return kind(random) < 5 ? kMax : -kMax;
        case 2: return static_cast<double>(small(random)) * std::numeric_limits<double>::denorm_min();
        default: return std::ldexp(static_cast<double>(mantissa(random)), exponent(random) - 52);
        }
    };
    for (int round = 0; round < 3000; ++round) {
        const int scaleX = gridExponent(random), scaleY = gridExponent(random);
        Points input(static_cast<std::size_t>(count(random)));
        for (TPoint& p : input) {
            if (round % 3 == 0 || (round % 3 == 2 && kind(random) < 5))
                p = TPoint(std::ldexp(small(random), scaleX), std::ldexp(small(random), scaleY));
            else
                p = TPoint(extreme(), extreme());
            ASSERT_TRUE(std::isfinite(p.X()) && std::isfinite(p.Y()));
        }
        SCOPED_TRACE(testing::Message() << "round " << round);
        const Points hull = TPointTools::FindConvexHull(input);
        ExpectTrueHull(input, hull);
        const double area = TPointTools::FindConvexPolygonArea(hull);
        EXPECT_FALSE(std::isnan(area));
        EXPECT_GE(area, 0.0);
    }
}

TEST(TPointTools, CentroidIsTheMeanOfThePoints)
{
    const TPoint centroid = TPointTools::FindCentroid({{0, 0}, {4, 0}, {0, 3}});
    EXPECT_DOUBLE_EQ(centroid.X(), 4.0 / 3.0);
    EXPECT_DOUBLE_EQ(centroid.Y(), 1.0);
    const TPoint none = TPointTools::FindCentroid({});
    EXPECT_TRUE(std::isnan(none.X()) && std::isnan(none.Y()));
}

TEST(TPointTools, HeronAreas)
{
    // columns: corners, expected area, relative tolerance (0: exact)
    struct Case {
        TPoint a, b, c;
        double area;
        double tolerance;
    };
    constexpr double kMax = std::numeric_limits<double>::max();
    const Case cases[] = {
        {{0, 0}, {4, 0}, {0, 3}, 6, 1e-15},
        {{4, 0}, {0, 3}, {0, 0}, 6, 1e-15},
        {{0, 0}, {2, 0}, {1, 0}, 0, 0},
        {{1, 2}, {1, 2}, {1, 2}, 0, 0},
        {{1, 2}, {1, 2}, {5, 9}, 0, 0},
        // exactly collinear, but the rounded side lengths leave 7.5e-08
        {{0, 0}, {1, 1}, {3, 3}, 0, 0},
        {{0, 0}, {1e200, 1e200}, {3e200, 3e200}, 0, 0},
        // the hypotenuse's square overflows: the area is still finite
        {{0, 0}, {1e154, 0}, {0, 1e154}, 5e307, 1e-15},
        {{0, 0}, {1e200, 0}, {0, 1e-100}, 5e99, 1e-15},
        // the product under the root overflows
        {{-1e150, 3e150}, {2e150, -1e150}, {4e150, 5e150}, 1.3e301, 1e-15},
        // the area itself overflows
        {{-kMax, 0}, {kMax, 0}, {0, kMax}, kInf, 0},
    };
    for (const Case& c : cases) {
        const double area = TPointTools::Heron(c.a, c.b, c.c);
        SCOPED_TRACE(testing::Message() << "(" << c.a.X() << ", " << c.a.Y() << ") (" << c.b.X() << ", " << c.b.Y()
                                        << ") (" << c.c.X() << ", " << c.c.Y() << ")");
        if (c.tolerance == 0)
            EXPECT_EQ(area, c.area);
        else
            EXPECT_NEAR(area, c.area, c.tolerance * c.area);
    }
}

TEST(TPointTools, HeronOfFlatTrianglesIsNeverNegativeOrNaN)
{
    // Points on lines: rounded side lengths make the product under the root
    // slightly negative for about 40% of these, or leave a tiny area.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> t(-10, 10), slope(-3, 3);
    for (int i = 0; i < 20000; ++i) {
        const double m = slope(random);
        const double t1 = t(random), t2 = t(random), t3 = t(random);
        const double area = TPointTools::Heron({t1, m * t1}, {t2, m * t2}, {t3, m * t3});
        ASSERT_FALSE(std::isnan(area)) << "round " << i;
        ASSERT_GE(area, 0.0);
        ASSERT_LT(area, 1e-4);
    }
}

TEST(TPointTools, ConvexPolygonAreas)
{
    // columns: corners in order, expected area, relative tolerance (0: exact)
    struct Case {
        Points corners;
        double area;
        double tolerance;
    };
    constexpr double kMax = std::numeric_limits<double>::max();
    const Case cases[] = {
        {{}, 0, 0},
        {{{3, 3}}, 0, 0},
        {{{0, 0}, {5, 5}}, 0, 0},
        // the rounded midpoint is off the segment: 1.2e-06 from two triangles
        {{{25.3, 38.9}, {23.0, 24.1}}, 0, 0},
        {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1, 1e-12},
        {{{0, 0}, {0, 1}, {1, 1}, {1, 0}}, 1, 1e-12},
        {{{0, 0}, {4, 0}, {0, 3}}, 6, 1e-12},
        {{{1, 0}, {2, 1}, {1, 2}, {0, 1}}, 2, 1e-12},
        {{{0, 0}, {4, 1}, {1, 4}}, 7.5, 1e-12},
        // the sum of the corners overflows (the centre is not infinite)
        {{{1e308, 0}, {1.5e308, 0}, {1.5e308, 1e308}, {1e308, 1e308}}, kInf, 0},
        {{{0, 0}, {1e154, 0}, {1e154, 1e154}, {0, 1e154}}, 1e308, 1e-12},
        {{{-kMax, -kMax}, {kMax, -kMax}, {kMax, kMax}, {-kMax, kMax}}, kInf, 0},
    };
    for (const Case& c : cases) {
        const double area = TPointTools::FindConvexPolygonArea(c.corners);
        if (c.tolerance == 0)
            EXPECT_EQ(area, c.area) << c.corners.size() << " corners";
        else
            EXPECT_NEAR(area, c.area, c.tolerance * c.area) << c.corners.size() << " corners";
    }
}
