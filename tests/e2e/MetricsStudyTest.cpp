// End-to-end tests of quorvel-metrics on studies: folders, labels from the
// paths, study files, baselines paired by replicate or averaged, and the
// failures as a table.

#include "TMetricsRunTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using quorvel::testing::ExpectNear;
using quorvel::testing::Lines;
using quorvel::testing::ReadFile;
using quorvel::testing::TTable;

// Fixture that lays out a small study of MP models in the test folder. Each test that needs the
// four models calls MakeStudy first, then drives the program through the inherited Run, Path and
// MakeModel.
class MetricsStudy : public quorvel::testing::TMetricsRunTest {
protected:
    // Scenario base with replicates 1 and 2, warm with 1 and 3: warm's 3 has
    // no pair and is compared with the mean of base's models.
    void MakeStudy()
    {
        // The seed goes up by one per model, so the four models differ and every paired difference
        // checked below compares distinct centroids.
        int seed = 1;
        for (const char* name : {"runs/base/rep1.mp", "runs/base/rep2.mp", "runs/warm/rep1.mp", "runs/warm/rep3.mp"}) {
            // The models sit in scenario subfolders, which have to exist before MakeModel writes
            // into them.
            std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
            // Each model has 40 patches over 10 years, so a run over all four gives 4 x 10 = 40
            // rows.
            MakeModel(name, 40, 10, seed++);
        }
    }
};

TEST_F(MetricsStudy, FolderWithLabelsAndABaselineScenario)
{
    MakeStudy();
    const std::string runs = Path("runs");
    // The template takes scenario and replicate from each path, so runs/warm/rep3.mp gives
    // scenario warm and replicate 3. With base as the baseline scenario, warm's rows are compared
    // with base's.
    const auto run = Run({runs, "--label", "runs/{scenario}/rep{replicate}.mp", "--baseline-scenario", "base"});
    ASSERT_EQ(0, run.status) << run.err;
    const TTable table = TTable::Parse(run.out);
    // Rows come model by model in byte order of the paths, ten years each: base/rep1 in rows 0 to
    // 9, base/rep2 in 10 to 19, warm/rep1 in 20 to 29 and warm/rep3 in 30 to 39. The row offsets
    // below rest on this order.
    ASSERT_EQ(40u, table.rows.size());
    // The label columns come between file and year, with baseline after them; only the first six
    // columns are fixed here.
    EXPECT_EQ((std::vector<std::string>{"file", "scenario", "replicate", "baseline", "year", "reference_year"}),
              std::vector<std::string>(table.header.begin(), table.header.begin() + 6));

    // Each model alone, for the centroids the comparisons rest on.
    auto alone = [&](const std::string& name) {
        // A run on one model, with no labels and no baseline, gives that model's own centroids
        // year by year.
        const auto own = Run({Path("runs/" + name)});
        EXPECT_EQ(0, own.status) << own.err;
        return TTable::Parse(own.out);
    };
    const TTable base1 = alone("base/rep1.mp"), base2 = alone("base/rep2.mp");
    const TTable warm1 = alone("warm/rep1.mp"), warm3 = alone("warm/rep3.mp");
    for (std::size_t y = 0; y < 10; ++y) {
        // base: no comparison.
        EXPECT_EQ("", table.Cell(y, "baseline"));
        // Rows of the baseline scenario carry empty comparison cells, both the difference of
        // centroids and the yearly shift percentage.
        EXPECT_EQ("", table.Cell(y, "baseline_diff_x_km"));
        EXPECT_EQ("", table.Cell(10 + y, "prop_yearly_shift_y_pct"));
        // warm 1 minus base 1.
        EXPECT_EQ(Path("runs/base/rep1.mp"), table.Cell(20 + y, "baseline"));
        // Replicate 1 exists in both scenarios, so warm's replicate 1 is compared with base's
        // replicate 1 alone, and its x difference is the plain difference of the two centroids.
        ExpectNear(warm1.Value(y, "centroid_x_km") - base1.Value(y, "centroid_x_km"),
                   table.Value(20 + y, "baseline_diff_x_km"), "paired x");
        // warm 3 minus the midpoint of base 1 and base 2.
        EXPECT_EQ("mean of 2", table.Cell(30 + y, "baseline"));
        // Replicate 3 has no partner in base, so both axes are checked against the midpoint of
        // base's two centroids. With base x of 3 and 5 km in a year and warm x of 6, the expected
        // difference is 6 - 4 = 2.
        for (const char* axis : {"x", "y"}) {
            const std::string centroid = std::string("centroid_") + axis + "_km";
            const double mean = (base1.Value(y, centroid) + base2.Value(y, centroid)) / 2;
            ExpectNear(warm3.Value(y, centroid) - mean, table.Value(30 + y, std::string("baseline_diff_") + axis + "_km"),
                       std::string("mean ") + axis);
        }
    }
    // The last row belongs to warm replicate 3, the path that sorts last.
    EXPECT_EQ("warm", table.Cell(39, "scenario"));
    EXPECT_EQ("3", table.Cell(39, "replicate"));

    // Without labels a folder is its models in byte order, and the table
    // the same bytes as for the models named one by one.
    const auto folder = Run({runs});
    // The files are named in the same order the folder yields them, so the two runs must write
    // identical bytes.
    const auto named = Run({Path("runs/base/rep1.mp"), Path("runs/base/rep2.mp"), Path("runs/warm/rep1.mp"),
                            Path("runs/warm/rep3.mp")});
    EXPECT_EQ(0, folder.status);
    EXPECT_EQ(named.out, folder.out);
}

// The bundled study (3 scenarios x 5 replicates, 30 years from 2000): the
// summaries group by the scenario label, whether the labels come from the
// paths or from the study file.
TEST_F(MetricsStudy, ExampleStudySummariesGroupByScenario)
{
    // QUORVEL_EXAMPLES is the examples folder given by the build; its study folder holds one
    // subfolder per scenario.
    const std::string folder = std::string(QUORVEL_EXAMPLES) + "/study";
    // --start-year comes before the folder, so options and files may be mixed. The summaries go to
    // files while the table goes to standard output.
    const auto run = Run({"--start-year", "2000", folder, "--label", "study/{scenario}/rep{replicate}.mp",
                          "--baseline-scenario", "baseline", "--model-summary", Path("m.csv"), "--summary",
                          Path("s.csv")});
    ASSERT_EQ(0, run.status) << run.err;
    const TTable table = TTable::Parse(run.out);
    // 3 scenarios x 5 replicates x 30 years = 450 rows.
    ASSERT_EQ(450u, table.rows.size());
    const std::vector<std::string> scenarios{"baseline", "moderate", "severe"};

    const TTable models = TTable::Parse(ReadFile(Path("m.csv")));
    ASSERT_EQ(15u, models.rows.size());
    EXPECT_EQ((std::vector<std::string>{"file", "scenario", "replicate", "baseline", "years"}),
              std::vector<std::string>(models.header.begin(), models.header.begin() + 5));
    for (std::size_t m = 0; m < 15; ++m) {
        // Models come in byte order, scenario by scenario: m / 5 picks the scenario and m % 5 + 1
        // the replicate, so m = 7 is moderate replicate 3.
        const std::string replicate = std::to_string(m % 5 + 1);
        EXPECT_EQ(folder + "/" + scenarios[m / 5] + "/rep" + replicate + ".mp", models.Cell(m, "file"));
        EXPECT_EQ(scenarios[m / 5], models.Cell(m, "scenario"));
        EXPECT_EQ(replicate, models.Cell(m, "replicate"));
        // Models of the baseline scenario have no baseline; each other model is paired with the
        // baseline model of its own replicate number.
        EXPECT_EQ(m < 5 ? "" : folder + "/baseline/rep" + replicate + ".mp", models.Cell(m, "baseline"));
    }

    // One row per scenario and year, each of the five models counted, the
    // means those of the scenario's own rows of the table.
    const TTable summary = TTable::Parse(ReadFile(Path("s.csv")));
    // 3 scenarios x 30 years = 90 rows.
    ASSERT_EQ(90u, summary.rows.size());
    EXPECT_EQ((std::vector<std::string>{"scenario", "year", "n_models"}),
              std::vector<std::string>(summary.header.begin(), summary.header.begin() + 3));
    for (std::size_t r = 0; r < 90; ++r) {
        // Rows run year by year within each scenario, so r = 45 is moderate (s = 1) in year 2015.
        const std::size_t s = r / 30, year = r % 30;
        EXPECT_EQ(scenarios[s], summary.Cell(r, "scenario"));
        EXPECT_EQ(std::to_string(2000 + year), summary.Cell(r, "year"));
        EXPECT_EQ("5", summary.Cell(r, "n_models"));
        for (const char* column : {"centroid_x_km", "shift_y_km", "baseline_diff_x_km"}) {
            double sum = 0;
            // Model m of scenario s holds the table rows from (s * 5 + m) * 30 on; for s = 1, m =
            // 2 and year 15 that is row 225.
            for (std::size_t m = 0; m < 5; ++m)
                sum += table.Value((s * 5 + m) * 30 + year, column);
            // The baseline scenario has no differences, so the mean of its difference column is
            // left empty rather than averaged.
            if (s == 0 && std::string(column) == "baseline_diff_x_km")
                EXPECT_EQ("", summary.Cell(r, std::string(column) + "_mean"));
            else
                ExpectNear(sum / 5, summary.Value(r, std::string(column) + "_mean"), scenarios[s] + " " + column);
        }
    }

    // The study file names the same models with the same labels: the same
    // summaries, byte for byte.
    const auto study = Run({"--start-year", "2000", "--study", folder + "/study.csv", "--baseline-scenario",
                            "baseline", "--model-summary", Path("m2.csv"), "--summary", Path("s2.csv"), "--output",
                            "/dev/null"});
    // --output /dev/null drops the table, so only the two summaries are compared with those of the
    // folder run.
    ASSERT_EQ(0, study.status) << study.err;
    EXPECT_EQ(ReadFile(Path("m.csv")), ReadFile(Path("m2.csv")));
    EXPECT_EQ(ReadFile(Path("s.csv")), ReadFile(Path("s2.csv")));
}

TEST_F(MetricsStudy, StudyFileFailuresAndStrict)
{
    MakeStudy();
    // The study names four files. The first has a quoted note that holds a comma and has its own
    // start_year. The third file does not exist, and rep3 is labelled warm replicate 1, the same
    // as rep1. The extra note column is carried into the table.
    Write("study.csv", "file,scenario,replicate,start_year,note\n"
                       "runs/base/rep1.mp,base,1,1990,\"dry, hot\"\n"
                       "runs/warm/rep1.mp,warm,1,1990,\n"
                       "runs/warm/missing.mp,warm,2,1990,\n"
                       "runs/warm/rep3.mp,warm,1,1990,\n");
    // --failures writes one row per failed file; --format tsv makes the table tab-separated, so it
    // is parsed with a tab below.
    const auto run = Run({"--study", Path("study.csv"), "--failures", Path("failures.csv"), "--format", "tsv"});
    // Status 1 because two files failed, while the other two were still measured and written.
    EXPECT_EQ(1, run.status);
    const TTable table = TTable::Parse(run.out, '\t');
    // The two models that remain give 2 x 10 = 20 rows.
    ASSERT_EQ(20u, table.rows.size());
    EXPECT_EQ("dry, hot", table.Cell(0, "note"));
    // start_year 1990 makes the first year of the model 1990.
    EXPECT_EQ("1990", table.Cell(0, "year"));
    const std::string missing = Path("runs/warm/missing.mp");
    const std::string repeated = Path("runs/warm/rep3.mp");
    // The failures table is CSV: a reason that holds quotes is quoted, and its inner quotes are
    // doubled.
    EXPECT_EQ("file,reason\n" + missing + ",\"cannot open MP file \"\"" + missing +
                  "\"\": No such file or directory\"\n" + repeated + ",\"replicate \"\"1\"\" of scenario \"\"warm\"\" is \"\"" +
                  Path("runs/warm/rep1.mp") + "\"\" already\"\n",
              ReadFile(Path("failures.csv")));
    // Standard error carries each failure prefixed by the program name and the file, then the
    // count of failed files against all named.
    EXPECT_EQ("quorvel-metrics: " + missing + ": cannot open MP file \"" + missing +
                  "\": No such file or directory\n"
                  "quorvel-metrics: " + repeated + ": replicate \"1\" of scenario \"warm\" is \"" +
                  Path("runs/warm/rep1.mp") + "\" already\n"
                  "quorvel-metrics: 2 of 4 files failed\n",
              run.err);

    // --strict: the first failure ends the run; no table is written.
    const auto strict = Run({"--study", Path("study.csv"), "--strict", "--output", Path("table.csv")});
    // Under --strict the missing file, the first failure, ends the run with status 1, so the
    // repeated replicate is never reached and only one message is written.
    EXPECT_EQ(1, strict.status);
    EXPECT_EQ("quorvel-metrics: " + missing + ": cannot open MP file \"" + missing + "\": No such file or directory\n",
              strict.err);
    // The file named by --output is not created when the run ends early.
    EXPECT_FALSE(std::filesystem::exists(Path("table.csv")));
}

// Every case is refused before any model is measured: status 2, empty standard output, and a
// message naming the study and line as path:line where one applies.
TEST_F(MetricsStudy, BadStudiesAreUsageErrorsNamingTheLine)
{
    MakeStudy();
    // The header says path, not file, so the study has no column file.
    Write("no-file.csv", "path,scenario\nruns/base/rep1.mp,base\n");
    Write("open.csv", "file,scenario\nruns/base/rep1.mp,\"base\n");
    Write("year.csv", "file,start_year\nruns/base/rep1.mp,1990\nruns/base/rep2.mp,soon\n");
    // A valid study, used below as its own --output.
    Write("good.csv", "file\nruns/base/rep1.mp\n");
    Write("twice.csv", "file\nruns/base/rep1.mp\nruns/base/../base/rep1.mp\nruns/base/rep1.mp\n");
    const struct {
        std::vector<std::string> args;
        std::string message; // the first line of standard error
    } kCases[] = {
        {{"--study", Path("no-file.csv")}, "the study \"" + Path("no-file.csv") + "\" has no column \"file\""},
        {{"--study", Path("open.csv")}, "--study: " + Path("open.csv") + ":2: a quoted field is not closed"},
        {{"--study", Path("year.csv")},
         Path("year.csv") + ":3: start_year \"soon\" is not a whole number from -2147483648 to 2147483647"},
        {{"--study", Path("twice.csv")},
         Path("twice.csv") + ":4: the file \"" + Path("runs/base/rep1.mp") + "\" is the file of " +
             Path("twice.csv") + ":2 too"},
        {{Path("runs"), "--label", "runs/{scenario}/rep{replicate}.mp", "--baseline-scenario", "cold"},
         "no model has the baseline scenario \"cold\" (the scenarios are \"base\", \"warm\")"},
        {{Path("runs"), "--baseline-scenario", "base"},
         "the baseline scenario \"base\" needs a scenario for each model: a field {scenario} of the label "
         "template or a column \"scenario\" of the study"},
        {{Path("runs"), "--label", "runs/{scenario}/rep{replicate}.mp", "--baseline-scenario", "base", "--compare",
          Path("runs/base/rep1.mp")},
         "--compare: a study's own baselines (a baseline column or --baseline-scenario) and --compare exclude each "
         "other"},
        {{"--study", Path("good.csv"), "--output", Path("good.csv")},
         "--output: \"" + Path("good.csv") + "\" is the study of --study \"" + Path("good.csv") +
             "\": writing it would destroy it"},
        {{Path("runs"), "--label", "runs/scenario.mp"},
         "--label: the label template \"runs/scenario.mp\" names no field; write the parts of the path to name as "
         "{name}"},
    };
    for (const auto& c : kCases) {
        const auto result = Run(c.args);
        // Status 2 marks a refused invocation, unlike the status 1 of files that fail during the
        // run.
        EXPECT_EQ(2, result.status) << c.message;
        EXPECT_EQ("", result.out);
        EXPECT_EQ(c.message, Lines(result.err).at(0));
    }
}

TEST_F(MetricsStudy, TheFigureOfAStudy)
{
    MakeStudy();
    const std::string label = "runs/{scenario}/rep{replicate}.mp";
    // Four panels are drawn, with the diff panel fed by the base baseline. The table goes to a
    // file, so standard output stays free.
    const auto drawn = Run({Path("runs"), "--label", label, "--baseline-scenario", "base", "--plot", Path("f.svg"),
                            "--panels", "path,rate,diff,edges", "--output", Path("t.csv")});
    ASSERT_EQ(0, drawn.status) << drawn.err;
    // A figure that is drawn without trouble writes nothing to standard error.
    EXPECT_EQ("", drawn.err);
    // Only the SVG opening tag is checked, not the drawing itself.
    EXPECT_NE(std::string::npos, ReadFile(Path("f.svg")).find("<svg"));

    // Nine scenarios are more than the figure has colours for; two years
    // give no rate.
    for (int s = 1; s <= 9; ++s) {
        const std::string name = "many/s" + std::to_string(s) + "/rep1.mp";
        std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
        // Scenario s1 gets only two years, too few for the rate panel case below; the others get
        // ten, and the seed is the scenario number.
        MakeModel(name, 20, s == 1 ? 2 : 10, s);
    }
    // Options refused before any model is read give status 2. A figure that fails while drawing
    // gives status 1, with the program-name prefix.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message; // the first line of standard error
    } kCases[] = {
        {{Path("runs"), "--plot", Path("f.svg"), "--panels", "path,wide"}, 2,
         "--panels: no panel \"wide\" (panels: path, shift, along, edges, area, rate, diff)"},
        {{Path("runs"), "--panels", "path"}, 2, "--panels: chooses the panels of --plot, which is not given"},
        {{Path("runs"), "--label", label, "--plot", Path("f.svg"), "--panels", "diff"}, 2,
         "--panels: panel diff needs --baseline-scenario"},
        {{Path("many"), "--label", "many/{scenario}/rep{replicate}.mp", "--plot", Path("f.svg")}, 2,
         "--plot: the figure draws at most 8 scenarios (a colour each), the files have 9: choose the scenarios "
         "with --study or --label"},
        {{Path("many/s1/rep1.mp"), "--plot", Path("g.svg"), "--panels", "rate"}, 1,
         "quorvel-metrics: cannot draw the figure \"" + Path("g.svg") + "\": the rate panel needs models with a shift along the "
         "axis in at least 3 years from the reference year on"},
    };
    for (const auto& c : kCases) {
        const auto result = Run(c.args);
        EXPECT_EQ(c.status, result.status) << c.message;
        EXPECT_EQ(c.message, Lines(result.err).at(0));
    }
    // The rate failure leaves no figure file behind.
    EXPECT_FALSE(std::filesystem::exists(Path("g.svg")));
}

} // namespace
