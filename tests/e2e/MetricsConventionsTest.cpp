// End-to-end tests of what the quorvel-metrics table means: its reference
// year, its units and resolution, its sign convention, the comparison with a
// baseline, and the clear refusals of what it cannot answer.

#include "TMetricsRunTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using quorvel::testing::ExpectNear;
using quorvel::testing::GappedModel;
using quorvel::testing::kExample;
using quorvel::testing::TTable;
using MetricsConventions = quorvel::testing::TMetricsRunTest;

// Every single-file failure below ends with this summary line after the file's own error line, so
// expected messages append it.
const std::string kFailedOne = "quorvel-metrics: 1 of 1 files failed\n";
// Usage errors (status 2) end with this hint and, unlike per-file failures, their expected text
// carries no "quorvel-metrics: " prefix.
const std::string kUsageTail = "\nRun with --help for more information.\n";

TEST_F(MetricsConventions, PropInitialShiftIsMeasuredFromTheReferenceYear)
{
    // The table is expected to hold 40 rows for this model, one per year, so row t of the run and
    // of the baseline run are the same year.
    const std::string model = MakeModel("m.mp", 120, 40, 5);
    // The example run on its own supplies the baseline's centroid for the reference year, read
    // from its row with the same index as the burn-in.
    const auto baselineRun = Run({kExample});
    const TTable baseline = TTable::Parse(baselineRun.out);
    // The burn-in picks the reference year: with 0 it is the first row, with 5 the sixth, and rows
    // before it must stay empty.
    for (const std::size_t burnIn : {0u, 5u}) {
        SCOPED_TRACE(burnIn);
        const auto run = Run({"--burn-in", std::to_string(burnIn), "--compare", kExample, model});
        ASSERT_EQ(0, run.status) << run.err;
        const TTable table = TTable::Parse(run.out);
        ASSERT_EQ(40u, table.rows.size());
        for (const std::string axis : {"x", "y"}) {
            const std::string centroid = "centroid_" + axis + "_grid", column = "prop_initial_shift_" + axis + "_pct";
            // d(y): this model's centroid minus the baseline's in the
            // reference year.
            auto d = [&](std::size_t t) { return table.Value(t, centroid) - baseline.Value(burnIn, centroid); };
            for (std::size_t t = 0; t < 40; ++t) {
                // From the reference year on, the percentage is ||d(t)| - |d(ref)|| / |d(ref)| *
                // 100; for example d(ref) = 2 and d(t) = -3 give |3 - 2| / 2 * 100 = 50.
                if (t < burnIn)
                    EXPECT_EQ("", table.Cell(t, column)) << t;
                else
                    ExpectNear(std::fabs(std::fabs(d(t)) - std::fabs(d(burnIn))) / std::fabs(d(burnIn)) * 100.0,
                               table.Value(t, column), column + " " + std::to_string(t));
            }
        }
    }
    // A model against itself: d(reference) = 0, so 0/0 in the reference
    // year and a division by zero after it.
    const auto self = Run({"--start-year", "1990", "--burn-in", "5", "--compare", kExample, kExample});
    // Start year 1990 with burn-in 5 puts the reference year 1995 in row 5, where d is 0 on both
    // sides and both cells are empty.
    const TTable table = TTable::Parse(self.out);
    EXPECT_EQ("1995,,", table.Cell(5, "year") + "," + table.Cell(5, "prop_initial_shift_x_pct") + "," +
                            table.Cell(5, "prop_initial_shift_y_pct"));
    // In the year after, the numerator is no longer checked as zero, but the divisor d(ref) still
    // is, so the cell reads inf.
    EXPECT_EQ("1996,inf,inf", table.Cell(6, "year") + "," + table.Cell(6, "prop_initial_shift_x_pct") + "," +
                                  table.Cell(6, "prop_initial_shift_y_pct"));
}

TEST_F(MetricsConventions, DisplacementsAreLaterMinusEarlier)
{
    // Burn-in 3 makes row 3 (1993) the reference year from which shift_* is measured.
    const auto run = Run({"--start-year", "1990", "--burn-in", "3", kExample});
    ASSERT_EQ(0, run.status) << run.err;
    const TTable table = TTable::Parse(run.out);
    // The example's range moves towards larger x: positive x shifts.
    EXPECT_GT(table.Value(39, "shift_x_km"), 20.0);
    // Summing starts at row 4, the first yearly shift after the reference year, so the running sum
    // must equal that row's shift from row 3.
    double sumX = 0.0, sumY = 0.0;
    for (std::size_t t = 4; t < 40; ++t) {
        sumX += table.Value(t, "yearly_shift_x_km_per_year");
        sumY += table.Value(t, "yearly_shift_y_km_per_year");
        // Summed yearly shifts give the shift from the reference year.
        ExpectNear(sumX, table.Value(t, "shift_x_km"), "x " + std::to_string(t));
        ExpectNear(sumY, table.Value(t, "shift_y_km"), "y " + std::to_string(t));
        // 2.5 is the example's km per grid unit (see its resolution_km below), turning the grid
        // difference into km; the sign checks later minus earlier.
        ExpectNear(2.5 * (table.Value(t, "centroid_x_grid") - table.Value(3, "centroid_x_grid")),
                   table.Value(t, "shift_x_km"), "later minus earlier " + std::to_string(t));
    }
}

TEST_F(MetricsConventions, ResolutionAndReferenceYearColumns)
{
    // As the expected warning shows, this model has no resolution line, so its km columns fall
    // back to 1 km per grid unit.
    const std::string plain = MakeModel("plain.mp", 60, 12, 3, "0");
    const auto run = Run({"--start-year", "2000", "--burn-in", "2", plain, kExample});
    ASSERT_EQ(0, run.status) << run.err;
    // A warning for the file without resolution line, none for the example.
    EXPECT_EQ("quorvel-metrics: " + plain +
                  ": no resolution line; km columns assume 1 km per grid unit; give "
                  "--resolution\n",
              run.err);
    const TTable table = TTable::Parse(run.out);
    // 12 rows of the plain model followed by the 40 of the example, in argument order: row 0 is
    // the plain file, row 51 the example.
    ASSERT_EQ(52u, table.rows.size());
    EXPECT_EQ("file,year,reference_year,resolution_km", table.header[0] + "," + table.header[1] + "," +
                                                            table.header[2] + "," + table.header[3]);
    // The reference year 2002 is start year 2000 plus burn-in 2, the same for both files.
    EXPECT_EQ("2002,1", table.Cell(0, "reference_year") + "," + table.Cell(0, "resolution_km"));
    EXPECT_EQ("2002,2.5", table.Cell(51, "reference_year") + "," + table.Cell(51, "resolution_km"));

    // --resolution is the value used for every file, and says it is known.
    const auto given = Run({"--resolution", "0.5", plain, kExample});
    ASSERT_EQ(0, given.status) << given.err;
    EXPECT_EQ("", given.err);
    const TTable both = TTable::Parse(given.out);
    EXPECT_EQ("0.5,0.5", both.Cell(0, "resolution_km") + "," + both.Cell(51, "resolution_km"));
}

TEST_F(MetricsConventions, CompareRefusesToMixResolutions)
{
    // This model states a resolution of 1 km, unlike the example's 2.5, so comparing it to the
    // example without --resolution is refused.
    const std::string model = MakeModel("one.mp", 60, 40, 2, "1");
    const auto mixed = Run({"--compare", kExample, model});
    EXPECT_EQ(1, mixed.status);
    EXPECT_EQ("quorvel-metrics: " + model +
                  ": the resolution 1 km per grid unit differs from the baseline's 2.5; give --resolution to use "
                  "one for both\n" +
                  kFailedOne,
              mixed.err);
    // A resolution line giving 1 km is a resolution like any other: no warning.
    EXPECT_EQ("", Run({model}).err);
    // With --resolution 2 both files use 2 km per grid unit, so the baseline difference in km is
    // twice the grid difference taken from each file's own run.
    const auto given = Run({"--resolution", "2", "--compare", kExample, model});
    ASSERT_EQ(0, given.status) << given.err;
    const TTable table = TTable::Parse(given.out), own = TTable::Parse(Run({model}).out),
                 base = TTable::Parse(Run({kExample}).out);
    ExpectNear(2.0 * (own.Value(7, "centroid_x_grid") - base.Value(7, "centroid_x_grid")),
               table.Value(7, "baseline_diff_x_km"), "diff in km of --resolution");
}

TEST_F(MetricsConventions, AReferenceYearWithoutPopulationIsNamed)
{
    // Four patches over 2000-2002; nobody lives anywhere in 2001.
    const std::string gap = Write("gap.mp", GappedModel(4, 3, 1, 1, 2.0));
    // Burn-in 1 from 2000 makes 2001, the empty year, the reference year, so every shift cell in
    // all three rows is empty.
    const auto run = Run({"--start-year", "2000", "--burn-in", "1", gap});
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ("quorvel-metrics: " + gap +
                  ": reference year 2001 has no population; the shift_* and q*_shift_* columns are empty\n",
              run.err);
    const TTable table = TTable::Parse(run.out);
    for (std::size_t t = 0; t < 3; ++t)
        EXPECT_EQ(",,,", table.Cell(t, "shift_x_km") + "," + table.Cell(t, "shift_y_km") + "," +
                             table.Cell(t, "shift_distance_km") + "," + table.Cell(t, "q50_shift_x_km"));

    // The baseline's reference year, for the proportional shifts.
    const std::string full = Write("full.mp", GappedModel(4, 3, 5, 5, 2.0));
    // Here the gapped model is the baseline; the warning names the compared file, whose
    // prop_initial_shift_* columns cannot be derived.
    const auto compared = Run({"--start-year", "2000", "--burn-in", "1", "--compare", gap, full});
    ASSERT_EQ(0, compared.status) << compared.err;
    EXPECT_EQ("quorvel-metrics: " + full +
                  ": the baseline has no population in the reference year 2001; the prop_initial_shift_* columns "
                  "are empty\n",
              compared.err);
}

TEST_F(MetricsConventions, SmallFaultsGiveClearMessages)
{
    // Patches and a Migration line but no "Pop. ALL" line, so loading fails at the population
    // section.
    const std::string noPopulation = Write("no-population.mp", "Pop A,0,0\nPop B,1,1\nMigration\n");
    // columns: arguments, standard input, status, standard error
    const struct {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string err;
    } kCases[] = {
        {{"-", "-"},
         kExample,
         2,
         "standard input (-) is named 2 times among FILE and --compare; it can be read only once" + kUsageTail},
        {{"--compare", "-", kExample, "-"},
         kExample,
         2,
         "standard input (-) is named 2 times among FILE and --compare; it can be read only once" + kUsageTail},
        {{noPopulation},
         "",
         1,
         "quorvel-metrics: " + noPopulation +
             ": no population section: no line containing \"Pop. ALL\", or no year line after it\n" + kFailedOne},
        {{"--start-year", "2.5", kExample},
         "",
         2,
         "--start-year: \"2.5\" is not a whole number from -2147483648 to 2147483647" + kUsageTail},
        {{"--burn-in", "1e3", kExample}, "", 2, "--burn-in: \"1e3\" is not a whole number from 0 to 2147483647" + kUsageTail},
        // A window as long as the years fits the shifts from the first year
        // but not the year-to-year shifts, one year shorter.
        {{"--smooth", "sma:40", kExample},
         "",
         1,
         "quorvel-metrics: " + kExample + ": smoothing window 40 is larger than the 39 years of year-to-year shifts\n" +
             kFailedOne},
        {{"--smooth", "median:40", kExample},
         "",
         1,
         "quorvel-metrics: " + kExample + ": smoothing window 40 is larger than the 39 years of year-to-year shifts\n" +
             kFailedOne},
        {{"--smooth", "sma:39", kExample}, "", 0, ""},
    };
    // Each case is run with its own standard input, and its whole standard error is compared,
    // summary line included.
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto result = Run(c.args, c.input);
        EXPECT_EQ(c.status, result.status);
        EXPECT_EQ(c.err, result.err);
    }
}

} // namespace
