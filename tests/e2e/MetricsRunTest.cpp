// End-to-end tests of quorvel-metrics: the built program on the bundled
// example and on small generated models, its table checked against the
// library. MetricsDifferentialTest.cpp recomputes every column without it.

#include "analysis/TCentroidTools.h"
#include "analysis/TQuantileTools.h"
#include "mp/TMPParser.h"

#include "TMetricsRunTest.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>


namespace {

using quorvel::TCentroidTools;
using quorvel::TCentroids;
using quorvel::TMPParser;
using quorvel::TPoint;
using quorvel::TQuantileTools;

using quorvel::testing::ExpectNear;
using quorvel::testing::kExample;
using quorvel::testing::Lines;
using quorvel::testing::Number;
using quorvel::testing::ReadFile;
using quorvel::testing::Same;
using quorvel::testing::Split;
using quorvel::testing::TResult;
using quorvel::testing::TTable;
using MetricsRun = quorvel::testing::TMetricsRunTest;

// The missing value in expected cells: a point for a year a series lacks, a shift before the
// reference year, and the first row's year-to-year quantile shift.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Runs the program on the example with start year 1990, burn-in 3 and edge 0.2, then recomputes
// each numeric column through the library's own calls on the same model.
TEST_F(MetricsRun, ExampleColumnsAgreeWithTheLibrary)
{
    const double edge = 0.2;
    const int burnIn = 3;
    // The edge goes in as the text "0.2" while the library calls below use `edge`, and the burn-in
    // goes through `burnIn`, so both sides see the same settings only while these two stay in
    // step.
    const auto result = Run({"--start-year", "1990", "--burn-in", std::to_string(burnIn), "--edge", "0.2", kExample});
    ASSERT_EQ(0, result.status) << result.err;
    EXPECT_EQ("", result.err);
    const TTable table = TTable::Parse(result.out);
    // Row i is taken to be year 1990 + i below, and `areas[i]` is indexed by that same row number.
    ASSERT_EQ(40u, table.rows.size());

    // Every cell equals, bit for bit, what the library's operations give.
    const auto patches = TMPParser::LoadMP(kExample, 1990);
    // Grid values become km by one factor of `r` and areas by `r * r`; with r = 2 a centroid x of
    // 7.5 grid cells is 15 km.
    const double r = patches->GetResolution();
    const auto weighted = TCentroidTools::WeightedMeans(*patches);
    const auto means = TCentroidTools::Means(*patches);
    const auto yearly = TCentroidTools::GetYearlyRangeCoordShifts(*weighted);
    // The same call with the last argument true and then false gives the low and high edge
    // columns, both along the x axis.
    const auto low = TCentroidTools::GetSubpopulationWeightedMeans(*patches, edge, 'X', true);
    const auto high = TCentroidTools::GetSubpopulationWeightedMeans(*patches, edge, 'X', false);
    const auto areas = TCentroidTools::GetMCPAreas(*patches);
    // min, max, median, then the default quantiles 0.05, 0.5, 0.95
    const auto quantiles = TQuantileTools::GetWeightedQuantiles(*patches, {0, 1, 0.5, 0.05, 0.5, 0.95});
    // The shift columns are measured from this point, the weighted centroid in 1990 + 3 = 1993.
    const TPoint reference = weighted->GetCoords(1990 + burnIn);
    // Gives a NaN point for a year the series lacks, so such a year is compared as a missing value
    // and `GetCoords` is never asked for it.
    auto point = [](const TCentroids& series, int year) {
        return series.YearExists(year) ? series.GetCoords(year) : TPoint(kNaN, kNaN);
    };
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        const int year = 1990 + static_cast<int>(i);
        EXPECT_EQ(kExample, table.Cell(i, "file"));
        EXPECT_EQ(std::to_string(year), table.Cell(i, "year"));
        // `d` is the library's year-to-year shift, used for the yearly_shift columns.
        const TPoint c = point(*weighted, year), m = point(*means, year), d = point(*yearly, year),
                     lo = point(*low, year), hi = point(*high, year);
        // The year's centroid minus the reference year's.
        const TPoint s = static_cast<int>(i) < burnIn ? TPoint(kNaN, kNaN) : c.Diff(reference);
        // Keys are column names and cells are looked up by name, so the map's sorted order has no
        // bearing on the header order.
        std::map<std::string, double> expected = {
            {"reference_year", 1990.0 + burnIn},
            {"resolution_km", r},
            {"total_population", TCentroidTools::SumPopulations(*patches, year)},
            {"occupied_patches", static_cast<double>(TCentroidTools::GetNonzeroPoints(*patches, year).size())},
            {"centroid_x_grid", c.X()},
            {"centroid_y_grid", c.Y()},
            {"centroid_x_km", r * c.X()},
            {"centroid_y_km", r * c.Y()},
            {"mean_x_grid", m.X()},
            {"mean_y_grid", m.Y()},
            {"shift_x_km", r * s.X()},
            {"shift_y_km", r * s.Y()},
            {"shift_distance_km", std::hypot(r * s.X(), r * s.Y())},
            {"yearly_shift_x_km_per_year", r * d.X()},
            {"yearly_shift_y_km_per_year", r * d.Y()},
            {"yearly_shift_distance_km_per_year", std::hypot(r * d.X(), r * d.Y())},
            {"edge_low_x_grid", lo.X()},
            {"edge_low_y_grid", lo.Y()},
            {"edge_high_x_grid", hi.X()},
            {"edge_high_y_grid", hi.Y()},
            {"mcp_area_grid2", areas[i]},
            {"mcp_area_km2", areas[i] * r * r},
            {"min_x_grid", point(quantiles[0], year).X()},
            {"max_x_grid", point(quantiles[1], year).X()},
            {"min_y_grid", point(quantiles[0], year).Y()},
            {"max_y_grid", point(quantiles[1], year).Y()},
            {"median_x_grid", point(quantiles[2], year).X()},
            {"median_y_grid", point(quantiles[2], year).Y()},
        };
        // The three names follow the last three requested quantiles, so `names[k]` goes with
        // `quantiles[3 + k]`: q05 with 0.05, q50 with 0.5, q95 with 0.95.
        const char* const names[] = {"q05", "q50", "q95"};
        for (std::size_t k = 0; k < 3; ++k) {
            const auto q = [&](int y) { return point(quantiles[3 + k], y).X(); };
            expected[std::string(names[k]) + "_x_grid"] = q(year);
            // Before the burn-in ends the quantile shift is missing; after it, it is the year's
            // quantile minus the reference year's, in km.
            expected[std::string(names[k]) + "_shift_x_km"] =
                static_cast<int>(i) < burnIn ? kNaN : r * (q(year) - q(1990 + burnIn));
            // Row 0 has no previous year, so its year-to-year quantile shift is missing.
            expected[std::string(names[k]) + "_yearly_shift_x_km_per_year"] = i == 0 ? kNaN : r * (q(year) - q(year - 1));
        }
        // 28 fixed entries plus 9 quantile ones make 37; the two string columns, file and year,
        // bring the header to 39.
        EXPECT_EQ(expected.size() + 2, table.header.size());
        for (const auto& [column, value] : expected)
            EXPECT_TRUE(Same(value, table.Value(i, column)))
                << year << " " << column << ": library " << value << ", table " << table.Cell(i, column);
    }
}

// Nine generated models, plus a missing and a damaged file, are run once with one job and once
// with four; both runs must give the same output, the same errors and the same status.
TEST_F(MetricsRun, TheTableIsTheSameForAnyNumberOfJobsAndAFailureSparesTheOthers)
{
    std::vector<std::string> files;
    // The model for seed s has 8 + s years, so the good files give 9·8 + 45 = 117 rows.
    for (int seed = 1; seed <= 9; ++seed)
        files.push_back(MakeModel("m" + std::to_string(seed) + ".mp", 40, 8 + seed, seed));
    // A missing file and a damaged one among the good ones.
    files.insert(files.begin() + 3, Path("missing.mp"));
    // After both inserts the list is m1 m2 m3 missing m4 m5 m6 damaged m7 m8 m9, eleven files in
    // all.
    files.insert(files.begin() + 7, Write("damaged.mp", "Pop A,0,0\nMigration\nPop. ALL\nx\nx\nPop. 1\n5\n"));

    std::vector<std::string> one{"--jobs", "1"}, four{"--jobs", "4"};
    one.insert(one.end(), files.begin(), files.end());
    four.insert(four.end(), files.begin(), files.end());
    const auto serial = Run(one);
    const auto parallel = Run(four);
    EXPECT_EQ(1, serial.status);
    // Equal output for one and four jobs shows that row order follows the argument order and not
    // the order in which the jobs finish.
    EXPECT_EQ(serial.out, parallel.out);
    EXPECT_EQ(serial.err, parallel.err);
    EXPECT_EQ(1, parallel.status);
    // One line per failed file, in the order given, then the count.
    std::string expectedErr;
    expectedErr.append("quorvel-metrics: ").append(Path("missing.mp")).append(": cannot open MP file \"");
    expectedErr.append(Path("missing.mp")).append("\": No such file or directory\n");
    expectedErr.append("quorvel-metrics: ").append(Path("damaged.mp"));
    expectedErr.append(":7: file ends inside block 1 of 1 (header on line 6: \"Pop. 1\"): 0 of 2 values read\n");
    // The count is taken over every file named, good or failed.
    expectedErr.append("quorvel-metrics: 2 of 11 files failed\n");
    EXPECT_EQ(expectedErr, serial.err);

    // The good files' rows, in the order given, each file's years in order.
    const TTable table = TTable::Parse(parallel.out);
    std::vector<std::string> expected;
    // No start year is given, so each file's years are labelled from 0.
    for (int seed = 1; seed <= 9; ++seed)
        for (int t = 0; t < 8 + seed; ++t)
            expected.push_back(Path(std::string("m").append(std::to_string(seed)).append(".mp"))
                                   .append(" ")
                                   .append(std::to_string(t)));
    std::vector<std::string> actual;
    for (const auto& row : table.rows)
        actual.push_back(row[0] + " " + row[1]);
    EXPECT_EQ(expected, actual);
    // And each file's rows are those of a run on that file alone.
    const auto alone = Run({files[5]});
    // `files[5]` is m5. Its rows from a run on its own, with the header line cut off, must appear
    // as one unbroken block in the combined output.
    EXPECT_NE(std::string::npos, parallel.out.find(alone.out.substr(alone.out.find('\n') + 1)));
}

// The gzip file given by name, gzip bytes on standard input, and the plain file on standard input
// must each give the plain run's header and rows, apart from the file column.
TEST_F(MetricsRun, GzipAndStandardInputGiveTheSameRowsAsThePlainFile)
{
    const std::string text = ReadFile(kExample);
    const std::string gz = WriteGzip("example.mp.gz", text);
    const auto plain = Run({"--start-year", "1990", kExample});
    ASSERT_EQ(0, plain.status) << plain.err;
    // The rows without their file column.
    auto body = [](const std::string& out, const std::string& file) {
        std::string rows;
        for (const std::string& line : Lines(out)) {
            EXPECT_EQ(0u, line.rfind(file + ",", 0)) << line;
            rows += line.substr(file.size()) + "\n";
        }
        return rows;
    };
    // The header line is dropped before `body` is used.
    const std::string expected = body(plain.out.substr(plain.out.find('\n') + 1), kExample);
    ASSERT_EQ(40u, Lines(expected).size());
    // The second item names the file given as standard input; `args[0]` is what the file column
    // must then hold, either the gzip path or "-".
    for (const auto& [args, input] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{gz}, ""}, {{"-"}, gz}, {{"-"}, kExample}}) {
        std::vector<std::string> all{"--start-year", "1990"};
        all.insert(all.end(), args.begin(), args.end());
        const auto result = Run(all, input);
        EXPECT_EQ(0, result.status) << result.err;
        // The header lines must match exactly, whatever the input.
        EXPECT_EQ(plain.out.substr(0, plain.out.find('\n') + 1), result.out.substr(0, result.out.find('\n') + 1));
        EXPECT_EQ(expected, body(result.out.substr(result.out.find('\n') + 1), args[0])) << args[0] << " < " << input;
    }

    // A cut stream is an error, not a short model.
    const std::string bytes = ReadFile(gz);
    // Three quarters of the compressed bytes make a stream that ends before its end-of-stream
    // marker.
    const std::string cut = Write("cut.mp.gz", bytes.substr(0, bytes.size() * 3 / 4));
    const auto result = Run({gz, cut});
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("quorvel-metrics: " + cut + ": cannot read MP file \"" + cut + "\": unexpected end of file\n" +
                  "quorvel-metrics: 1 of 2 files failed\n",
              result.err);
    // The header plus the 40 rows of the intact gzip file; the cut file adds no rows.
    EXPECT_EQ(41u, Lines(result.out).size());
}

// Three patches over three years; nobody lives anywhere in 2001.
const char* const kEmptyYear = "Cell length 2 km\n"
                               "Pop A,0,0\nPop B,10,0\nPop C,0,10\n"
                               "Migration\nPop. ALL\ny\ny\ny\n"
                               "Pop. 1\n1 0\n0 0\n2 0\n"
                               "Pop. 2\n3 0\n0 0\n2 0\n"
                               "Pop. 3\n0 0\n0 0\n4 0\n";

// The middle year has no population, so every cell after the counts is empty in that row, and the
// rows on either side are checked against values worked out by hand.
TEST_F(MetricsRun, AYearWithoutPopulationIsARowOfEmptyCells)
{
    const std::string file = Write("empty-year.mp", kEmptyYear);
    const auto csv = Run({"--start-year", "2000", file});
    ASSERT_EQ(0, csv.status) << csv.err;
    const TTable table = TTable::Parse(csv.out);
    ASSERT_EQ(3u, table.rows.size());
    EXPECT_EQ("2001", table.Cell(1, "year"));
    EXPECT_EQ("0", table.Cell(1, "total_population"));
    EXPECT_EQ("0", table.Cell(1, "occupied_patches"));
    // This loop assumes that every column from centroid_x_grid to the last one is a derived value
    // that needs population.
    for (std::size_t c = table.Column("centroid_x_grid"); c < table.header.size(); ++c) {
        EXPECT_EQ("", table.rows[1][c]) << table.header[c];
        // The years around it have their values, save the year-to-year
        // shifts next to it.
        if (table.header[c].find("yearly_") == std::string::npos) {
            EXPECT_NE("", table.rows[2][c]) << table.header[c];
        }
    }
    // 2000: A 1 and B 3; 2002: A 2, B 2, C 4 (resolution 2).
    EXPECT_EQ("7.5", table.Cell(0, "centroid_x_grid"));
    EXPECT_EQ("8", table.Cell(2, "total_population"));
    EXPECT_EQ("3", table.Cell(2, "occupied_patches"));
    // 2002 holds 8 people: x = (2·10)/8 = 2.5 and y = (4·10)/8 = 5. At resolution 2 and measured
    // from 2000, whose y is 0, this gives (2.5 − 7.5)·2 = −10 km and (5 − 0)·2 = 10 km.
    EXPECT_EQ("2.5,5", table.Cell(2, "centroid_x_grid") + "," + table.Cell(2, "centroid_y_grid"));
    // Later minus earlier: from (7.5, 5) in 2000 to (2.5, 5) in 2002.
    EXPECT_EQ("-10,10", table.Cell(2, "shift_x_km") + "," + table.Cell(2, "shift_y_km"));
    // In 2000 only A and B, both on y = 0, are occupied, so the hull has no area.
    EXPECT_EQ("0", table.Cell(0, "mcp_area_km2"));
    // In 2002 the hull is the triangle (0,0), (10,0), (0,10): 50 grid cells² · 2² = 200 km².
    EXPECT_NEAR(200.0, table.Value(2, "mcp_area_km2"), 1e-9);

    // The same values in TSV and JSON Lines, where a missing value is null.
    const auto tsv = Run({"--start-year", "2000", "--format", "tsv", file});
    // Swapping tabs for commas gives the CSV text only while no cell holds a comma or a tab.
    EXPECT_EQ(csv.out, [&] {
        std::string text = tsv.out;
        std::replace(text.begin(), text.end(), '\t', ',');
        return text;
    }());
    // Each object lists the header's columns in order: the first value is a quoted string, the
    // rest are bare numbers, and an empty cell is null.
    const auto jsonl = Run({"--start-year", "2000", "--format", "jsonl", file});
    const auto objects = Lines(jsonl.out);
    ASSERT_EQ(3u, objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        std::string expected = "{";
        for (std::size_t c = 0; c < table.header.size(); ++c) {
            const std::string& cell = table.rows[i][c];
            expected += (c ? ",\"" : "\"") + table.header[c] + "\":";
            expected += c == 0 ? "\"" + cell + "\"" : cell.empty() ? "null" : cell;
        }
        EXPECT_EQ(expected + "}", objects[i]);
    }
}

// Checks the baseline columns against plain runs of the model and of the example, both started in
// 1990.
TEST_F(MetricsRun, CompareWithABaseline)
{
    const std::string model = MakeModel("m.mp", 120, 40, 5);
    const auto run = Run({"--compare", kExample, "--start-year", "1990", model});
    ASSERT_EQ(0, run.status) << run.err;
    const auto own = Run({"--start-year", "1990", model});
    const auto baseline = Run({"--start-year", "1990", kExample});
    // `a` is the model on its own and `b` is the baseline on its own.
    const TTable table = TTable::Parse(run.out), a = TTable::Parse(own.out), b = TTable::Parse(baseline.out);
    ASSERT_EQ(40u, table.rows.size());
    for (const char* column : {"baseline_diff_x_km", "baseline_diff_y_km", "prop_initial_shift_x_pct",
                               "prop_initial_shift_y_pct", "prop_yearly_shift_x_pct", "prop_yearly_shift_y_pct"})
        EXPECT_NE(table.header.end(), std::find(table.header.begin(), table.header.end(), column)) << column;
    for (std::size_t i = 0; i < 40; ++i) {
        // This model minus the baseline.
        ExpectNear(a.Value(i, "centroid_x_km") - b.Value(i, "centroid_x_km"), table.Value(i, "baseline_diff_x_km"),
                   "diff x");
        ExpectNear(a.Value(i, "centroid_y_km") - b.Value(i, "centroid_y_km"), table.Value(i, "baseline_diff_y_km"),
                   "diff y");
    }
    // The first year's proportional initial shift is 0 by construction.
    EXPECT_EQ("0", table.Cell(0, "prop_initial_shift_x_pct"));
    // The first year has no year before it, so its proportional yearly shift is empty.
    EXPECT_EQ("", table.Cell(0, "prop_yearly_shift_x_pct"));
    // This model's yearly step over the gap this minus the baseline.
    const double step = a.Value(5, "centroid_x_grid") - a.Value(4, "centroid_x_grid");
    const double gap = a.Value(5, "centroid_x_grid") - b.Value(5, "centroid_x_grid");
    ExpectNear(step / gap * 100.0, table.Value(5, "prop_yearly_shift_x_pct"), "prop yearly");

    // Other years than the baseline's: the file fails, the others stay.
    const auto mismatch = Run({"--compare", kExample, MakeModel("short.mp", 30, 12, 2), model});
    // A model with 12 years against a 40-year baseline fails on its own, and status 1 reports it.
    EXPECT_EQ(1, mismatch.status);
    EXPECT_EQ("quorvel-metrics: " + Path("short.mp") +
                  ": the years 0 to 11 differ from the baseline's years 0 to 39 (--compare needs the same years)\n"
                  "quorvel-metrics: 1 of 2 files failed\n",
              mismatch.err);
    // The header plus the 40 rows of the model that matches the baseline.
    EXPECT_EQ(41u, Lines(mismatch.out).size());
    // An unreadable baseline stops the run.
    const auto noBaseline = Run({"--compare", Path("none.mp"), model});
    // This error has no "files failed" count line, unlike a failing input file.
    EXPECT_EQ(1, noBaseline.status);
    EXPECT_EQ("quorvel-metrics: baseline " + Path("none.mp") + ": cannot open MP file \"" + Path("none.mp") +
                  "\": No such file or directory\n",
              noBaseline.err);
}

TEST_F(MetricsRun, OptionsReachTheTable)
{
    // Each case changes one option; the named column must differ from the
    // default run's in the first year after the reference year.
    const auto base = Run({kExample});
    // Each case is compared with this default run, row by row.
    ASSERT_EQ(0, base.status);
    const TTable table = TTable::Parse(base.out);
    const struct {
        std::vector<std::string> args;
        const char* column;
    } kCases[] = {
        {{"--resolution", "4"}, "centroid_x_km"},
        {{"--threshold", "5"}, "occupied_patches"},
        {{"--smooth", "exp:4"}, "shift_x_km"},
        {{"--edge", "0.3"}, "edge_low_x_grid"},
        {{"--axis", "y"}, "edge_low_y_grid"},
        {{"--burn-in", "1"}, "shift_x_km"},
    };
    for (const auto& c : kCases) {
        std::vector<std::string> args = c.args;
        args.push_back(kExample);
        const auto result = Run(args);
        EXPECT_EQ(0, result.status) << result.err;
        const TTable changed = TTable::Parse(result.out);
        ASSERT_EQ(table.rows.size(), changed.rows.size());
        // Row 2 is the third year.
        EXPECT_NE(table.Cell(2, c.column), changed.Cell(2, c.column)) << c.args[0];
    }
    // --output writes what standard output would get.
    const auto toFile = Run({"--output", Path("table.csv"), kExample});
    EXPECT_EQ(0, toFile.status);
    // With --output nothing goes to standard output.
    EXPECT_EQ("", toFile.out);
    EXPECT_EQ(base.out, ReadFile(Path("table.csv")));
}

// --axis 0 is --axis y and --axis 90 is --axis x, cell for cell: the
// quantile columns are named "along" instead, and the four along columns
// come last, equal to the y (x) columns they project.
TEST_F(MetricsRun, BearingsAlongTheAxesGiveTheAxisTables)
{
    // Each axis is paired with the bearing that points along it: y with 0 and x with 90.
    for (const auto& [axis, bearing] : {std::pair{"y", "0"}, std::pair{"x", "90"}}) {
        const std::vector<std::string> options{"--burn-in", "2", "--smooth", "sma:3", "--compare", kExample};
        auto run = [&](const char* value) {
            std::vector<std::string> args = options;
            args.insert(args.end(), {"--axis", value, kExample});
            const auto result = Run(args);
            EXPECT_EQ(0, result.status) << result.err;
            return TTable::Parse(result.out);
        };
        const TTable byAxis = run(axis);
        const TTable byBearing = run(bearing);
        // `a` is "_y" or "_x", the part of the column names that marks the axis.
        const std::string a = std::string("_") + axis;
        std::vector<std::string> expected = byAxis.header;
        // Only quantile columns are renamed: for y, "q05_y_grid" has "_y" at position 3 replaced,
        // giving "q05_along_grid".
        for (std::string& name : expected)
            if (name[0] == 'q' && name.find(a + "_") != std::string::npos)
                name.replace(name.find(a + "_"), a.size(), "_along");
        // The bearing table adds these four columns after all the axis table's columns.
        for (const char* name :
             {"edge_low_along_grid", "edge_high_along_grid", "shift_along_km", "yearly_shift_along_km_per_year"})
            expected.emplace_back(name);
        EXPECT_EQ(expected, byBearing.header) << bearing;
        ASSERT_EQ(byAxis.rows.size(), byBearing.rows.size());
        const std::pair<std::string, std::string> kProjected[] = {
            {"edge_low" + a + "_grid", "edge_low_along_grid"},
            {"edge_high" + a + "_grid", "edge_high_along_grid"},
            {"shift" + a + "_km", "shift_along_km"},
            {"yearly_shift" + a + "_km_per_year", "yearly_shift_along_km_per_year"}};
        // The axis table's columns are compared in place with the first part of the bearing table,
        // then the four added columns with the axis columns they copy.
        for (std::size_t r = 0; r < byAxis.rows.size(); ++r) {
            for (std::size_t c = 0; c < byAxis.header.size(); ++c)
                EXPECT_EQ(byAxis.rows[r][c], byBearing.rows[r][c]) << bearing << ": " << expected[c] << ", row " << r;
            for (const auto& [from, to] : kProjected)
                EXPECT_EQ(byAxis.Cell(r, from), byBearing.Cell(r, to)) << bearing << ": " << to << ", row " << r;
        }
    }
    // 400 is outside 0 to below 360, so the run fails as a usage error with exit status 2.
    const auto bad = Run({"--axis", "400", kExample});
    EXPECT_EQ(2, bad.status);
    EXPECT_EQ("", bad.out);
    EXPECT_EQ(0u, bad.err.find("--axis: \"400\" is not x, y or a compass bearing in degrees from 0 to below 360\n"))
        << bad.err;
}

TEST_F(MetricsRun, UsageErrorsExitWithTwo)
{
    // The help text must name every option.
    const auto help = Run({"--help"});
    EXPECT_EQ(0, help.status);
    for (const char* option : {"--start-year", "--resolution", "--burn-in", "--threshold", "--smooth", "--edge",
                               "--axis", "--compare", "--format", "--output", "--plot", "--plot-size", "--plot-dpi",
                               "--jobs", "--version"})
        EXPECT_NE(std::string::npos, help.out.find(option)) << option;
    // No arguments, zero jobs, an unknown smoother and an edge of 2 are each a usage error: status
    // 2, nothing on standard output, something on standard error.
    const std::vector<std::vector<std::string>> kCases = {
        {}, {"--jobs", "0", kExample}, {"--smooth", "loess:3", kExample}, {"--edge", "2", kExample}};
    for (const auto& args : kCases) {
        const auto result = Run(args);
        EXPECT_EQ(2, result.status) << ::testing::PrintToString(args);
        EXPECT_EQ("", result.out);
        EXPECT_NE("", result.err);
    }
    const auto version = Run({"--version"});
    EXPECT_EQ(0, version.status);
    EXPECT_EQ(0u, version.out.find("quorvel-metrics "));
}

} // namespace

TEST_F(MetricsRun, ValueChoosesTheNumberOfEachValueLineThatTheMetricsUse)
{
    // A model whose patch line carries none of the patch list's markers and
    // whose value lines read mean, sd, min, max.
    const std::string model = std::string(QUORVEL_TEST_DATA) + "/one-site-v6.mp";
    const std::string text = ReadFile(model);
    std::vector<std::vector<std::string>> words; // of the block's value lines
    // The lines end in "\r\n", so the value lines start 8 characters after the block header "Pop.
    // 1".
    const std::string block = text.substr(text.find("Pop. 1\r\n") + 8);
    for (const std::string& line : Lines(block)) {
        // The value lines stop at the first line that starts with "Occupancy".
        if (line.find("Occupancy") == 0)
            break;
        std::vector<std::string> lineWords;
        // Drops the trailing '\r', and skips the empty words that runs of spaces leave.
        for (const std::string& word : Split(line.substr(0, line.size() - 1), ' '))
            if (!word.empty())
                lineWords.push_back(word);
        words.push_back(lineWords);
    }
    // One value line per year, so the run must give 12 rows.
    ASSERT_EQ(12u, words.size());

    const auto mean = Run({"--start-year", "2000", model});
    EXPECT_EQ(0, mean.status) << mean.err;
    // Without --value the table equals the one for --value mean.
    EXPECT_EQ(mean.out, Run({"--start-year", "2000", "--value", "mean", model}).out);
    // value, its word in the line
    for (const auto& [value, word] : {std::pair{"mean", 0}, {"min", 2}, {"max", 3}}) {
        const auto result = Run({"--start-year", "2000", "--value", value, model});
        EXPECT_EQ(0, result.status) << result.err;
        const TTable table = TTable::Parse(result.out);
        ASSERT_EQ(12u, table.rows.size()) << value;
        for (std::size_t row = 0; row < 12; ++row)
            EXPECT_EQ(Number(words[row][static_cast<std::size_t>(word)]), table.Value(row, "total_population"))
                << value << " row " << row;
        // The centroid in the first year is 102.5 whichever number is taken as the population.
        EXPECT_EQ("102.5", table.Cell(0, "centroid_x_grid"));
    }

    // A value line without the chosen number fails the file, naming the line.
    const std::string single = Write("single.mp", "Pop 1,1,1\nMigration\nPop. ALL\ny\nPop. 1\n12\n");
    const auto missing = Run({"--value", "max", single});
    EXPECT_EQ(1, missing.status);
    EXPECT_EQ("quorvel-metrics: " + single + ":6: value line of block 1 (header on line 5) has no fourth word to "
              "take the population from: \"12\"\nquorvel-metrics: 1 of 1 files failed\n",
              missing.err);
}

TEST_F(MetricsRun, AResolutionThatIsNoResolutionFailsUnlessOneIsGiven)
{
    const std::string comma = Write("comma.mp", "Cell 2,5 km\nPop 1,1,1\nMigration\nPop. ALL\ny\nPop. 1\n12\n");
    // "2,5" is refused, not read as 2 with trailing text, and the whole file fails.
    const auto refused = Run({comma});
    EXPECT_EQ(1, refused.status);
    EXPECT_EQ("quorvel-metrics: " + comma + ":1: the resolution \"2,5\" has a decimal comma, which MP files do not "
              "use (write 2.5): \"Cell 2,5 km\"\nquorvel-metrics: 1 of 1 files failed\n",
              refused.err);
    // With --resolution given, the same file reads without error and its table reports 2.5 km.
    const auto given = Run({"--resolution", "2.5", comma});
    EXPECT_EQ(0, given.status) << given.err;
    EXPECT_EQ("2.5", TTable::Parse(given.out).Cell(0, "resolution_km"));
}
