/*
 * Tests that TMetricsTable::Compute turns a list of model files into one table: the rows of each
 * readable file are appended in file order, a Files entry records each file's index and row count,
 * and each file that cannot be read becomes a Failure instead of stopping the run. Expected
 * numbers come from loading each file alone with TModelLoader and running TRangeMetrics on it, so
 * the table must match that per-file result bit for bit. Other cases cover column capacity,
 * per-file baselines, strict mode, exceptions thrown by the poll callback, and how a failure
 * message adds the file name. Every model is written into the fixture's scratch folder dir_.
 */
#include "metrics/TMetricsTable.h"

#include "mp/TModelLoader.h"
#include "testlib/TScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using quorvel::TMetricsOptions;
using quorvel::TMetricsTable;
using quorvel::TModelLoader;
using quorvel::TModelMetrics;
using quorvel::TRangeMetrics;

namespace {

// Patches on a line whose population moves towards larger x; `shift`
// varies the models.
std::string ModelText(int shift, int years = 12)
{
    std::string text = "Cell length 2 km\n";
    for (int p = 1; p <= 4; ++p)
        text += "Pop " + std::to_string(p) + "," + std::to_string(p * 3) + "," + std::to_string(p % 2) + "\n";
    text += "Migration\nPop. ALL\n";
    // One "y" line per year follows "Pop. ALL", so `years` sets how many years the model has (12
    // by default).
    for (int y = 0; y < years; ++y)
        text += "y\n";
    for (int p = 1; p <= 4; ++p) {
        text += "Pop. " + std::to_string(p) + "\n";
        for (int y = 0; y < years; ++y)
            text += std::to_string((p * (y + shift)) % 17 + p) + " 0\n";
    }
    return text;
}

// Bitwise equal, NaN included: `a` and the table's rows from `first` on.
bool SameNumbers(const TModelMetrics& a, const TMetricsTable::TTable& table, std::size_t first)
{
    // This first checks the column count, that a's rows fit inside the table from `first` on, and
    // that its years match there.
    if (a.Columns.size() != table.Columns.size() || first + a.Years.size() > table.Years.size() ||
        !std::equal(a.Years.begin(), a.Years.end(), table.Years.begin() + static_cast<std::ptrdiff_t>(first)))
        return false;
    // Each table column must hold exactly as many rows as Years, so a short column fails here and
    // is never read past. memcmp compares bit patterns, so NaN equals NaN but -0 differs from 0.
    for (std::size_t c = 0; c < a.Columns.size(); ++c)
        if (table.Columns[c].size() != table.Years.size() ||
            std::memcmp(a.Columns[c].data(), table.Columns[c].data() + first, a.Columns[c].size() * sizeof(double)) != 0)
            return false;
    return true;
}

class TMetricsTableTest : public quorvel::testing::TScratchFolderTest {
protected:
    std::string Write(const std::string& name, const std::string& text) const
    {
        // The temporary ofstream flushes and closes at the end of the statement, so the file is
        // complete before its path is returned.
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

} // namespace

TEST_F(TMetricsTableTest, RowsOfEveryFileInOrderAndFailuresNamed)
{
    TMetricsOptions options;
    options.StartYear = 2000;
    options.BurnIn = 2;
    options.Smoothing = TMetricsOptions::TSmoothing::Parse("sma:3");
    const std::string a = Write("a.mp", ModelText(0));
    const std::string missing = dir_ + "/missing.mp";
    // Cutting the text to 200 characters makes the loader fail partway through the file. `missing`
    // is never written at all.
    const std::string damaged = Write("damaged.mp", ModelText(1).substr(0, 200));
    const std::string b = Write("b.mp", ModelText(5));
    // The order gives a index 0, missing 1, damaged 2 and b 3.
    options.Files = {a, missing, damaged, b};

    // One job and three jobs must give the same table.
    for (const unsigned jobs : {1u, 3u}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        options.Jobs = jobs;
        int polls = 0;
        const TMetricsTable::TTable table = TMetricsTable::Compute(options, [&] { ++polls; });
        EXPECT_GE(polls, 1);
        // No baseline is given, so the names are asked for without the comparison columns.
        EXPECT_EQ(TRangeMetrics::ColumnNames(options, false), table.ColumnNames);
        ASSERT_EQ(2u, table.Files.size());
        std::size_t first = 0;
        for (std::size_t i = 0; i < 2; ++i) {
            const std::string& file = i == 0 ? a : b;
            EXPECT_EQ(file, options.Files[table.Files[i].Index]);
            // b keeps its index 3 in options.Files even though it is only the second file in the
            // table.
            EXPECT_EQ(i == 0 ? 0u : 3u, table.Files[i].Index);
            // The expected rows use the same options, so StartYear, burn-in and smoothing apply to
            // both sides alike.
            const auto patches = TRangeMetrics::Prepare(TModelLoader::Load(file, options.StartYear), options);
            const TModelMetrics metrics = TRangeMetrics::Compute(*patches, options, nullptr);
            EXPECT_EQ(metrics.Years.size(), table.Files[i].Rows);
            EXPECT_TRUE(SameNumbers(metrics, table, first));
            // Files' rows are stacked one after another, so the start of the next file is the sum
            // of the earlier row counts.
            first += table.Files[i].Rows;
        }
        EXPECT_EQ(first, table.Years.size());
        ASSERT_EQ(2u, table.Failures.size());
        // Failures come in index order: missing (1) before damaged (2).
        EXPECT_EQ("cannot open MP file \"" + missing + "\": No such file or directory", table.Failures[0].Reason);
        EXPECT_EQ(missing + ": " + table.Failures[0].Reason, table.Failures[0].Message());
        EXPECT_EQ(damaged, table.Failures[1].File);
        EXPECT_EQ(2u, table.Failures[1].Index);
        // Only the prefix is checked, so the test does not depend on how the loader words its
        // error.
        EXPECT_EQ(damaged + ":", table.Failures[1].Message().substr(0, damaged.size() + 1));
    }
}

// Files of equal length fill columns sized once from the first file's
// rows: growing by doubling would copy them and leave the old copies
// behind, up to half as much memory again as the table.
TEST_F(TMetricsTableTest, ColumnsOfEqualFilesAreSizedOnce)
{
    TMetricsOptions options;
    for (int i = 0; i < 6; ++i)
        options.Files.push_back(Write(std::to_string(i) + ".mp", ModelText(i)));
    options.Jobs = 2;
    const TMetricsTable::TTable table = TMetricsTable::Compute(options);
    ASSERT_EQ(6u, table.Files.size());
    // With capacity equal to size, there is no spare room left from growing the vectors.
    EXPECT_EQ(table.Years.size(), table.Years.capacity());
    for (const std::vector<double>& column : table.Columns)
        EXPECT_EQ(table.Years.size(), column.capacity());
}

TEST_F(TMetricsTableTest, Baseline)
{
    TMetricsOptions options;
    // short.mp has 5 years against the baseline's 12, so it fails while a.mp succeeds.
    options.Files = {Write("a.mp", ModelText(0)), Write("short.mp", ModelText(0, 5))};
    options.Compare = Write("base.mp", ModelText(3));
    const auto table = TMetricsTable::Compute(options);
    EXPECT_EQ(TRangeMetrics::ColumnNames(options, true), table.ColumnNames);
    ASSERT_EQ(1u, table.Files.size());
    EXPECT_EQ(table.ColumnNames.size(), table.Columns.size());
    for (const auto& column : table.Columns)
        EXPECT_EQ(table.Files[0].Rows, column.size());
    ASSERT_EQ(1u, table.Failures.size());
    // StartYear is left at its default here, so the years read 0 to 4 and 0 to 11.
    EXPECT_EQ("the years 0 to 4 differ from the baseline's years 0 to 11 (--compare needs the same years)",
              table.Failures[0].Reason);

    // With a single --compare baseline, one that cannot be read makes the whole Compute throw, and
    // the message is prefixed "baseline <path>: ".
    options.Compare = dir_ + "/none.mp";
    try {
        TMetricsTable::Compute(options);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(("baseline " + options.Compare + ": cannot open MP file \"" + options.Compare +
                      "\": No such file or directory")
                         .c_str(),
                     error.what());
    }
}

// A study's baselines: one model, the mean of several, none; one that
// cannot be read fails only its files; labels go with their file; strict
// ends the table before the first failure.
TEST_F(TMetricsTableTest, StudyBaselinesLabelsAndStrict)
{
    const std::string base1 = Write("base1.mp", ModelText(3));
    const std::string base2 = Write("base2.mp", ModelText(7));
    TMetricsOptions options;
    options.Files = {Write("a.mp", ModelText(0)), Write("b.mp", ModelText(1)), Write("c.mp", ModelText(2)),
                     Write("d.mp", ModelText(4))};
    // There are three baselines: base1 alone, the mean of base1 and base2, and one that cannot be
    // read.
    options.Baselines = {{{base1}, {0}}, {{base1, base2}, {0, 0}}, {{dir_ + "/none.mp"}, {0}}};
    const auto none = TMetricsOptions::kNoBaseline;
    // FileBaselines maps each file to a baseline: a to base1, b to the mean, c to none, and d to
    // the unreadable one, which fails only d.
    options.FileBaselines = {0, 1, none, 2};
    options.LabelNames = {"scenario"};
    options.Labels = {{"a"}, {"b"}, {"c"}, {"d"}};
    options.Jobs = 2;
    const auto table = TMetricsTable::Compute(options);
    EXPECT_EQ(TRangeMetrics::ColumnNames(options, true), table.ColumnNames);
    EXPECT_EQ(options.LabelNames, table.LabelNames);
    ASSERT_EQ(3u, table.Files.size());
    ASSERT_EQ(1u, table.Failures.size());
    EXPECT_EQ(3u, table.Failures[0].Index);
    EXPECT_EQ("baseline " + dir_ + "/none.mp: cannot open MP file \"" + dir_ + "/none.mp\": No such file or directory",
              table.Failures[0].Reason);

    // The mean worked out here: year by year the midpoint of the two
    // baselines' centroids.
    auto load = [&](const std::string& file) {
        // Start year 0 matches the default StartYear of `options`.
        return TRangeMetrics::MakeBaseline(*TRangeMetrics::Prepare(TModelLoader::Load(file, 0), options));
    };
    const quorvel::TBaseline one = load(base1);
    const quorvel::TBaseline two = load(base2);
    // ModelText gives every model the same cell length, so base1's resolution also serves the
    // mean.
    quorvel::TBaseline mean{quorvel::TCentroids("mean"), one.Resolution};
    for (std::size_t y = 0; y < one.Centroids.GetNumYears(); ++y) {
        const auto& [year, p] = one.Centroids.GetEntries()[y];
        const auto& q = two.Centroids.GetEntries()[y].second;
        mean.Centroids.SetCoords(year, quorvel::TPoint((p.X() + q.X()) / 2, (p.Y() + q.Y()) / 2));
    }
    const quorvel::TBaseline* expected[] = {&one, &mean, nullptr};
    std::size_t first = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(i, table.Files[i].Index); // its labels are options.Labels[i]
        // Clearing the study baselines leaves Compute with only expected[i] to compare against.
        TMetricsOptions single = options;
        single.Baselines.clear();
        single.FileBaselines.clear();
        const auto patches = TRangeMetrics::Prepare(TModelLoader::Load(options.Files[i], 0), options);
        TModelMetrics metrics = TRangeMetrics::Compute(*patches, single, expected[i]);
        if (expected[i] == nullptr) // the comparison columns, empty
            metrics.Columns.resize(table.Columns.size(), std::vector<double>(metrics.Years.size(), std::nan("")));
        EXPECT_TRUE(SameNumbers(metrics, table, first)) << options.Files[i];
        first += table.Files[i].Rows;
    }

    // c is given a failure reason. Strict mode stops there: only a and b keep their rows, and d's
    // baseline failure is never reached.
    options.Strict = true;
    options.FileFailures = {"", "", "not this one", ""};
    const auto strict = TMetricsTable::Compute(options);
    EXPECT_EQ(2u, strict.Files.size());
    ASSERT_EQ(1u, strict.Failures.size());
    EXPECT_EQ("not this one", strict.Failures[0].Reason);
}

// What the poll throws stops the run and reaches the caller; it is never
// taken for a failure of the file being read.
TEST_F(TMetricsTableTest, PollStopsTheRun)
{
    TMetricsOptions options;
    for (int i = 0; i < 6; ++i)
        options.Files.push_back(Write(std::to_string(i) + ".mp", ModelText(i, 400)));
    for (const unsigned jobs : {1u, 2u}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        options.Jobs = jobs;
        try {
            // The poll throws on its first call. The exception must come out with its own text and
            // must not be turned into a failure entry for the file.
            TMetricsTable::Compute(options, [] { throw std::runtime_error("interrupted"); });
            FAIL() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ("interrupted", error.what());
        }
    }
}

TEST(TMetricsTable, FailureMessageNamesTheFileOnce)
{
    struct TCase {
        const char* file;
        const char* reason;
        const char* message;
    };
    // A reason that already starts with the file name and a colon is kept as it is. "a.mpx:" does
    // not count, because the character after "a.mp" is not a colon.
    const TCase cases[] = {
        {"a.mp", "no year to analyse", "a.mp: no year to analyse"},
        {"a.mp", "a.mp:12: file ends inside block 1", "a.mp:12: file ends inside block 1"},
        {"a.mp", "a.mpx:12: other file", "a.mp: a.mpx:12: other file"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.message, (TMetricsTable::TFailure{0, c.file, c.reason}.Message())) << c.reason;
}
