#include "summary/TStudySummary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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

TEST(TStudySummary, QuantilesOfAscendingSharesShareTheirSearch)
{
    // 20001 values in no order: each share's quantile from the
    // sorted values by the rule, alone and after the smaller shares.
    std::vector<double> values;
    std::uint32_t state = 7;
    for (int i = 0; i < 20001; ++i) {
        state = state * 1664525u + 1013904223u;
        values.push_back(static_cast<double>((state >> 8) % 1000000007));
    }
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    std::vector<double> chained = values;
    std::size_t placed = 0;
    for (const double p : {0.05, 0.1, 0.5, 0.5, 0.95, 0.999}) {
        const double index = 1.0 + 20000.0 * p;
        const auto low = static_cast<std::size_t>(std::floor(index)) - 1;
        const double h = index - std::floor(index);
        const double expected = low + 1 < sorted.size() && h > 0 && sorted[low + 1] != sorted[low]
                                    ? (1 - h) * sorted[low] + h * sorted[low + 1]
                                    : sorted[low];
        std::vector<double> alone = values;
        EXPECT_EQ(expected, TStudySummary::Quantile(alone, p)) << p;
        EXPECT_EQ(expected, TStudySummary::Quantile(chained, p, placed)) << p;
    }
}

TEST(TStudySummary, ThreeQuantilesAtOnceAsTheRuleGivesThem)
{
    // Sizes where the order statistics of the three shares coincide or
    // neighbour each other, ties across them, infinities and a long run of
    // values in no order: each share as the rule gives it from the sorted
    // values.
    std::vector<std::vector<double>> cases{
        {}, {7}, {2, 1}, {3, 1, 2}, {4, 1, 3, 2}, {5, 5, 5, 1, 9}, {1, INFINITY, -INFINITY, 0},
        {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 1},
    };
    std::vector<double> many, fewDistinct;
    std::uint32_t state = 11;
    for (int i = 0; i < 2001; ++i) {
        state = state * 1664525u + 1013904223u;
        many.push_back(static_cast<double>(state >> 8) / 7.0);
        fewDistinct.push_back(static_cast<double>((state >> 8) % 5));
    }
    cases.push_back(many);
    cases.push_back(fewDistinct);
    // Orders and ties that defeat a selection's pivots: all equal, rising,
    // falling, rising then falling, and mostly zero with a few others.
    std::vector<double> equal(2000, 3.5), rising, falling, organPipe, mostlyZero(2000, 0.0);
    for (int i = 0; i < 2000; ++i) {
        rising.push_back(i);
        falling.push_back(-i);
        organPipe.push_back(i < 1000 ? i : 2000 - i);
    }
    for (std::size_t i = 0; i < mostlyZero.size(); i += 97)
        mostlyZero[i] = static_cast<double>(i % 5) - 2.0;
    for (const auto* extra : {&equal, &rising, &falling, &organPipe, &mostlyZero})
        cases.push_back(*extra);
    const double shares[] = {0.05, 0.5, 0.95};
    for (const std::vector<double>& values : cases) {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        std::vector<double> reordered = values;
        double got[3];
        TStudySummary::Quantiles(reordered, got);
        for (std::size_t q = 0; q < 3; ++q) {
            double expected = kNaN;
            if (!sorted.empty()) {
                const double index = 1.0 + static_cast<double>(sorted.size() - 1) * shares[q];
                const auto low = static_cast<std::size_t>(std::floor(index)) - 1;
                const double h = index - std::floor(index);
                expected = low + 1 < sorted.size() && h > 0 && sorted[low + 1] != sorted[low]
                               ? (1 - h) * sorted[low] + h * sorted[low + 1]
                               : sorted[low];
            }
            EXPECT_TRUE(Same(expected, got[q])) << shares[q] << " of " << values.size() << " values: " << got[q]
                                                << " instead of " << expected;
        }
    }
}

struct TModel {
    std::string Scenario;
    std::vector<TYear> Years;
    std::vector<double> M; // the one metric column
};

// The values kept in memory, the rows computed on one thread or three, in
// memory but gathered one group and year per pass, and spilled to a
// temporary file with room for one group and year per pass: the same rows.
struct TMemoryCase {
    std::size_t MemoryBytes, PassBytes;
    unsigned Threads;
};
class TStudySummaryMemory : public ::testing::TestWithParam<TMemoryCase> {
protected:
    TStudySummary Make(std::vector<std::string> columns) const
    {
        TStudySummary summary(std::move(columns), GetParam().MemoryBytes, GetParam().PassBytes);
        summary.SetThreads(GetParam().Threads);
        return summary;
    }
};
INSTANTIATE_TEST_SUITE_P(InMemoryAndSpilled, TStudySummaryMemory,
                         ::testing::Values(TMemoryCase{TStudySummary::kMemoryBytes, TStudySummary::kPassBytes, 1u},
                                           TMemoryCase{TStudySummary::kMemoryBytes, TStudySummary::kPassBytes, 3u},
                                           TMemoryCase{TStudySummary::kMemoryBytes, 1, 2u},
                                           TMemoryCase{1, TStudySummary::kPassBytes, 2u}));

TEST_P(TStudySummaryMemory, GroupsYearsAndMissingValues)
{
    // Scenario A: three models over partly different years, one empty cell;
    // scenario B: two models, one with a gap in its years. Expected rows
    // worked out below.
    const std::vector<TModel> models{
        {"A", {2000, 2001}, {1, kNaN}},
        {"B", {2000}, {10}},
        {"A", {2001, 2002}, {3, 4}},
        {"A", {2000}, {5}},
        {"B", {1999, 2001}, {kNaN, 7}},
    };
    TStudySummary summary = Make({"m"});
    for (const TModel& model : models) {
        summary.StartModel(model.Scenario);
        summary.Add(model.Years, {std::span<const double>(model.M)});
    }
    EXPECT_EQ(GetParam().MemoryBytes == 1, summary.Spilled());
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
        {"B", 1999, 1, kNaN, kNaN, kNaN, kNaN, kNaN}, // a row without value
        {"B", 2000, 1, 10, kNaN, 10, 10, 10},
        {"B", 2001, 1, 7, kNaN, 7, 7, 7},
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

TEST_P(TStudySummaryMemory, OneGroupWithoutAGroupNameAndRowsInBlocks)
{
    // One model given in two blocks, another whole: the same as one call.
    const std::vector<TYear> years{2000, 2001, 2002};
    const std::vector<double> m1{1, 2, 3}, m2{3, 6, 9};
    TStudySummary blocks = Make({"m"});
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
}

} // namespace
} // namespace quorvel
