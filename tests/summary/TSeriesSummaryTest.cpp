/*
 * Checks TSeriesSummary's static helpers: Quantile against R's default interpolation, Across,
 * which lines up series on the union of their years and summarises each year's non-missing values,
 * and Spread's evenly spaced indices.
 */
#include "summary/TSeriesSummary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using quorvel::TSeriesSummary;
using quorvel::TYear;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(TSeriesSummary, QuantilesInterpolateLikeR)
{
    // quantile(1:10, c(.05, .25, .5, .75, .95)) in R.
    const std::vector<double> values{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Each expected value sits at index 1 + 9p between order statistics: p = 0.25 gives index
    // 3.25, so 3 + 0.25 × (4 − 3) = 3.25.
    const std::pair<double, double> kCases[] = {{0.05, 1.45}, {0.25, 3.25}, {0.5, 5.5}, {0.75, 7.75}, {0.95, 9.55}};
    for (const auto& [p, expected] : kCases)
        EXPECT_DOUBLE_EQ(expected, TSeriesSummary::Quantile(values, p)) << p;
    EXPECT_EQ(4.0, TSeriesSummary::Quantile({4.0}, 0.95));
    EXPECT_TRUE(std::isnan(TSeriesSummary::Quantile({}, 0.5)));
}

TEST(TSeriesSummary, EveryYearOfAnySeriesWithoutMissingValues)
{
    const std::vector<TYear> yearsA{2000, 2001, 2002}, yearsB{2001, 2002, 2003};
    const std::vector<double> a{1.0, kNaN, 3.0}, b{5.0, 7.0, kNaN};
    const auto q = TSeriesSummary::Across({{yearsA, a}, {yearsB, b}});
    EXPECT_EQ((std::vector<double>{2000, 2001, 2002, 2003}), q.Years);
    // NaN cells are not counted, so 2001 has only b's 5 and 2003 has nothing.
    EXPECT_EQ((std::vector<std::size_t>{1, 1, 2, 0}), q.Count);
    EXPECT_EQ(1.0, q.Median[0]);
    EXPECT_EQ(5.0, q.Q05[1]);
    EXPECT_EQ(5.0, q.Median[2]);
    EXPECT_EQ(4.0, q.Q25[2]);
    // Year 2002 holds 3 and 7, and index 1.95 gives 3 + 0.95 × 4 = 6.8.
    EXPECT_DOUBLE_EQ(6.8, q.Q95[2]);
    // A year where no series has a value is a gap, not a zero.
    EXPECT_TRUE(std::isnan(q.Median[3]) && std::isnan(q.Q05[3]) && std::isnan(q.Q95[3]));
}

TEST(TSeriesSummary, SpreadPicksEvenlyFromTheFirst)
{
    EXPECT_EQ((std::vector<std::size_t>{0, 3, 6}), TSeriesSummary::Spread(10, 3));
    // Asking for more indices than exist yields each index once.
    EXPECT_EQ((std::vector<std::size_t>{0, 1, 2}), TSeriesSummary::Spread(3, 10));
    EXPECT_TRUE(TSeriesSummary::Spread(0, 5).empty());
    const auto many = TSeriesSummary::Spread(2000, 200);
    ASSERT_EQ(200u, many.size());
    EXPECT_EQ(0u, many.front());
    // The step is 10, so the last index is 199 × 10 = 1990.
    EXPECT_EQ(1990u, many.back());
    for (std::size_t i = 1; i < many.size(); ++i)
        EXPECT_EQ(10u, many[i] - many[i - 1]);
}

} // namespace
