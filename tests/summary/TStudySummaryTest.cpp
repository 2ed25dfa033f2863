#include "summary/TStudySummary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quorvel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool Same(double a, double b)
{
    return std::isnan(a) ? std::isnan(b) : a == b;
}

TEST(TStudySummary, QuantilesOfRsTypeSeven)
{
    // Worked out from index = 1 + (n - 1) p and linear steps between the
    // order statistics around it.
    struct TCase {
        std::vector<double> values;
        double p, expected;
    };
    const TCase cases[] = {
        {{4, 1, 3, 2}, 0.05, 1.15}, // index 1.15: 1 + 0.15 (2 - 1)
        {{4, 1, 3, 2}, 0.5, 2.5},   // index 2.5
        {{4, 1, 3, 2}, 0.95, 3.85}, // index 3.85
        {{10, 0}, 0.05, 0.5},       // index 1.05: 0 + 0.05 * 10
        {{7}, 0.95, 7},
        {{1, 1, 2}, 0.5, 1},        // index 2: the middle value itself
        {{2, 5, 5}, 0.95, 5},       // equal neighbours: no interpolation
        {{}, 0.5, kNaN},
        {{1, INFINITY}, 0.5, INFINITY},
    };
    for (const TCase& c : cases) {
        std::vector<double> values = c.values;
        const double q = TStudySummary::Quantile(values, c.p);
        if (std::isnan(c.expected) || std::isinf(c.expected))
            EXPECT_TRUE(Same(c.expected, q)) << c.p;
        else
            EXPECT_NEAR(c.expected, q, 1e-12) << c.p << " of " << c.values.size() << " values";
    }
}

struct TModel {
    std::string Scenario;
    std::vector<TYear> Years;
    std::vector<double> M; // the one metric column
};

TEST(TStudySummary, GroupsYearsAndMissingValues)
{
    // Scenario A: three models over partly different years, one empty cell;
    // scenario B: one model. Expected rows worked out below.
    const std::vector<TModel> models{
        {"A", {2000, 2001}, {1, kNaN}},
        {"B", {2000}, {10}},
        {"A", {2001, 2002}, {3, 4}},
        {"A", {2000}, {5}},
    };
    TStudySummary summary({"m"});
    for (const TModel& model : models) {
        summary.StartModel(model.Scenario);
        summary.Add(model.Years, {std::span<const double>(model.M)});
    }
    const TSummaryTable table = summary.Finish("scenario");
    EXPECT_EQ(std::vector<std::string>{"scenario"}, table.TextNames);
    EXPECT_EQ((std::vector<std::string>{"year", "n_models", "m_mean", "m_sd", "m_q05", "m_q50", "m_q95"}),
              table.NumberNames);
    struct TRow {
        std::string scenario;
        double year, n, mean, sd, q05, q50, q95;
    };
    const TRow expected[] = {
        // 1 and 5: mean 3, sd sqrt(8), q05 at index 1.05: 1 + 0.05 * 4
        {"A", 2000, 2, 3, std::sqrt(8.0), 1.2, 3, 4.8},
        // two models have the year, one of them a value
        {"A", 2001, 2, 3, kNaN, 3, 3, 3},
        {"A", 2002, 1, 4, kNaN, 4, 4, 4},
        {"B", 2000, 1, 10, kNaN, 10, 10, 10},
    };
    ASSERT_EQ(std::size(expected), table.Rows());
    for (std::size_t r = 0; r < table.Rows(); ++r) {
        const TRow& row = expected[r];
        EXPECT_EQ(row.scenario, table.Text[r][0]);
        const double want[] = {row.year, row.n, row.mean, row.sd, row.q05, row.q50, row.q95};
        for (std::size_t c = 0; c < std::size(want); ++c) {
            const double got = table.Numbers[c][r];
            if (std::isnan(want[c]))
                EXPECT_TRUE(std::isnan(got)) << table.NumberNames[c] << " of row " << r;
            else
                EXPECT_NEAR(want[c], got, 1e-12) << table.NumberNames[c] << " of row " << r;
        }
    }
}

TEST(TStudySummary, OneGroupWithoutAGroupNameAndRowsInBlocks)
{
    // One model given in two blocks, another whole: the same as one call.
    const std::vector<TYear> years{2000, 2001, 2002};
    const std::vector<double> m1{1, 2, 3}, m2{3, 6, 9};
    TStudySummary blocks({"m"});
    blocks.StartModel("");
    blocks.Add(std::span(years).first(1), {std::span(m1).first(1)});
    blocks.Add(std::span(years).subspan(1), {std::span(m1).subspan(1)});
    blocks.StartModel("");
    blocks.Add(years, {std::span<const double>(m2)});
    const TSummaryTable table = blocks.Finish("");
    EXPECT_TRUE(table.TextNames.empty());
    ASSERT_EQ(3u, table.Rows());
    for (std::size_t r = 0; r < 3; ++r) {
        EXPECT_EQ(2, table.Numbers[1][r]);
        EXPECT_EQ(2.0 * static_cast<double>(r + 1), table.Numbers[2][r]); // mean of r+1 and 3(r+1)
    }
    EXPECT_GE(blocks.MemoryBytes(), 6 * sizeof(double));
}

} // namespace
} // namespace quorvel
