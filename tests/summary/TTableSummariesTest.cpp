/*
 * Tests TTableSummaries on small tables built in memory: ModelSummaries splits rows into one model
 * per run of equal file and labels with rising years, and StudySummary groups those models by
 * scenario and year; mismatched column lengths must throw.
 */
#include "summary/TTableSummaries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

// A table of the columns the summaries need, its rows given as
// (file, scenario, year, centroid x).
TTableSummaries::TInput Table(const std::vector<std::tuple<std::string, std::string, TYear, double>>& rows,
                              std::vector<std::vector<double>>& storage)
{
    TTableSummaries::TInput input;
    input.LabelNames = {"replicate", "scenario"};
    input.Labels.resize(2);
    input.ColumnNames = {"reference_year", "resolution_km", "total_population", "centroid_x_km", "centroid_y_km",
                         "mcp_area_km2"};
    // The values sit in the caller's storage, so whatever Columns keeps from them stays valid
    // after the function returns.
    storage.assign(input.ColumnNames.size(), {});
    for (const auto& [file, scenario, year, x] : rows) {
        input.Files.push_back(file);
        input.Labels[0].push_back("1");
        input.Labels[1].push_back(scenario);
        input.Years.push_back(year);
        // The values follow ColumnNames order, and only centroid x varies, so shifts come from x
        // alone.
        const double values[] = {2000, 1, 5, x, 0, 1};
        for (std::size_t c = 0; c < storage.size(); ++c)
            storage[c].push_back(values[c]);
    }
    for (const auto& column : storage)
        input.Columns.emplace_back(column);
    return input;
}

TEST(TTableSummaries, ModelsAreRunsOfOneFileLabelsAndRisingYears)
{
    std::vector<std::vector<double>> storage;
    // a.mp twice in a row (its years start again), then b.mp in two
    // scenarios: four models.
    const auto input = Table({{"a.mp", "s1", 2000, 0},
                              {"a.mp", "s1", 2001, 1},
                              {"a.mp", "s1", 2000, 0},
                              {"a.mp", "s1", 2001, 3},
                              {"b.mp", "s1", 2000, 0},
                              {"b.mp", "s2", 2000, 0},
                              {"b.mp", "s2", 2001, 5}},
                             storage);
    const TSummaryTable models = TTableSummaries::ModelSummaries(input);
    EXPECT_EQ((std::vector<std::string>{"file", "replicate", "scenario"}), models.TextNames);
    // a.mp's year falling from 2001 back to 2000 starts a second model, and b.mp's change of
    // scenario starts a fourth.
    ASSERT_EQ(4u, models.Rows());
    EXPECT_EQ((std::vector<std::string>{"b.mp", "1", "s2"}), models.Text[3]);
    EXPECT_EQ((std::vector<double>{2, 2, 1, 2}), models.Numbers[0]); // years
    // The second a.mp moves its centroid x from 0 to 3 while y stays at 0.
    EXPECT_EQ(3.0, models.Numbers[11][1]);                           // net_shift_km of the second a.mp

    const TSummaryTable study = TTableSummaries::StudySummary(input);
    EXPECT_EQ(std::vector<std::string>{"scenario"}, study.TextNames);
    ASSERT_EQ(4u, study.Rows()); // s1 2000, 2001; s2 2000, 2001
    EXPECT_EQ("s2", study.Text[2][0]);
    // s1 2000 is reached by both a.mp models and b.mp, and s1 2001 only by the two a.mp models.
    EXPECT_EQ((std::vector<double>{3, 2, 1, 1}), study.Numbers[1]); // n_models
}

TEST(TTableSummaries, ColumnsOfOtherLengthsAreRefused)
{
    std::vector<std::vector<double>> storage;
    auto input = Table({{"a.mp", "s1", 2000, 0}}, storage);
    // Years now has two entries against one in every other column.
    input.Years.push_back(2001);
    EXPECT_THROW(TTableSummaries::ModelSummaries(input), std::invalid_argument);
}

} // namespace
} // namespace quorvel
