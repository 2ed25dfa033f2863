// quorvel-metrics --model-summary and --summary: what the program writes
// while it streams the table equals the summaries of the table it wrote,
// computed afterwards as the bindings compute them, for short models and
// for a long one measured in blocks.

#include "TMetricsRunTest.h"

#include "summary/TTableSummaries.h"

#include <filesystem>

namespace quorvel::testing {
namespace {

using TFormat = TMetricsOptions::TFormat;

class MetricsSummary : public TMetricsRunTest {};

// The summaries of a CSV metrics table without label columns.
std::pair<TSummaryTable, TSummaryTable> SummariesOf(const std::string& csv)
{
    const TTable table = TTable::Parse(csv);
    std::vector<std::vector<double>> columns(table.header.size() - 2);
    TTableSummaries::TInput input;
    input.ColumnNames.assign(table.header.begin() + 2, table.header.end());
    for (const auto& row : table.rows) {
        input.Files.push_back(row[0]);
        input.Years.push_back(static_cast<TYear>(std::stol(row[1])));
        for (std::size_t c = 0; c < columns.size(); ++c)
            columns[c].push_back(Number(row[c + 2]));
    }
    for (const auto& column : columns)
        input.Columns.emplace_back(column);
    return {TTableSummaries::ModelSummaries(input), TTableSummaries::StudySummary(input)};
}

TEST_F(MetricsSummary, StreamedSummariesEqualThoseOfTheTable)
{
    // 2 patches over 30,000 years: a model measured in blocks when written
    // (over a million cells with the default columns).
    const std::vector<std::string> files{MakeModel("a.mp", 30, 25, 1), MakeModel("long.mp", 2, 30000, 2),
                                         Path("missing.mp"), MakeModel("b.mp", 40, 20, 3)};
    const std::vector<std::string> options{"--start-year", "1990", "--burn-in", "3"};
    auto args = options;
    args.insert(args.end(), {"--output", Path("t.csv"), "--model-summary", Path("m.csv"), "--summary", Path("s.csv")});
    args.insert(args.end(), files.begin(), files.end());
    const auto run = Run(args);
    ASSERT_EQ(1, run.status) << run.err; // missing.mp fails and is in neither summary
    const auto [models, study] = SummariesOf(ReadFile(Path("t.csv")));
    ASSERT_EQ(3u, models.Rows());
    EXPECT_EQ(30000, models.Numbers[0][1]);
    EXPECT_EQ(models.Format(TFormat::Csv), ReadFile(Path("m.csv")));
    EXPECT_EQ(study.Format(TFormat::Csv), ReadFile(Path("s.csv")));

    // Every format of the table is one of the summaries too.
    args = options;
    args.insert(args.end(), {"--format", "jsonl", "--output", "/dev/null", "--model-summary", Path("m.jsonl"),
                             "--summary", Path("s.jsonl"), "--jobs", "1"});
    args.insert(args.end(), files.begin(), files.end());
    ASSERT_EQ(1, Run(args).status);
    EXPECT_EQ(models.Format(TFormat::Jsonl), ReadFile(Path("m.jsonl")));
    EXPECT_EQ(study.Format(TFormat::Jsonl), ReadFile(Path("s.jsonl")));
}

TEST_F(MetricsSummary, DestinationsAreCheckedLikeTheTable)
{
    const std::string model = MakeModel("a.mp", 10, 5, 1);
    struct TCase {
        std::vector<std::string> args;
        int status;
        std::string message; // part of standard error
    };
    const TCase cases[] = {
        {{"--summary", model}, 2, "is the input file"},
        {{"--model-summary", Path("m.mp.gz")}, 2, "ends in .gz like a model file"},
        {{"--output", Path("t.csv"), "--summary", Path("t.csv")}, 2, "is the file of --output"},
        {{"--model-summary", Path("x.csv"), "--summary", Path("x.csv")}, 2, "is the file of --model-summary"},
        // The failures' table against each other result.
        {{"--failures", Path("x.csv"), "--output", Path("x.csv")}, 2, "is the file of --output"},
        {{"--failures", Path("x.csv"), "--summary", Path("x.csv")}, 2, "is the file of --summary"},
        {{"--failures", Path("x.csv"), "--model-summary", Path("x.csv")}, 2, "is the file of --model-summary"},
        {{"--failures", Path("x.svg"), "--plot", Path("x.svg")}, 2, "is the file of --plot"},
        {{"--summary", Path("no/folder/s.csv")}, 1, "cannot write the summary to"},
    };
    for (const TCase& c : cases) {
        auto args = c.args;
        args.push_back(model);
        const auto run = Run(args);
        EXPECT_EQ(c.status, run.status) << c.args[1];
        EXPECT_NE(std::string::npos, run.err.find(c.message)) << run.err;
        EXPECT_TRUE(run.out.empty()) << "no table is written after a refusal: " << c.args[1];
    }
    EXPECT_FALSE(std::filesystem::exists(Path("t.csv")));
    EXPECT_FALSE(std::filesystem::exists(Path("x.csv")));
}

} // namespace
} // namespace quorvel::testing
