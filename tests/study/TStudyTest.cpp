/*
 * Tests TStudy::Resolve, which turns the files, folders, label template, study table and baseline
 * scenario of TStudyInputs into a TMetricsOptions. The result holds the model files, label names
 * with one row of labels per file, per-file start years, failures and baseline indices, and the
 * baseline groups those indices point to. Usage errors throw std::invalid_argument, while a
 * problem with one file becomes that file's failure text.
 */
#include "study/TStudy.h"

#include "testlib/TScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using quorvel::TMetricsOptions;
using quorvel::TStudy;
using quorvel::TStudyInputs;
using quorvel::TStudyTable;

namespace {

using TStrings = std::vector<std::string>;

class TStudyTest : public quorvel::testing::TScratchFolderTest {
protected:
    // Resolving only looks at names, so the models need no content.
    void Touch(const std::string& name) const
    {
        // The parent folders are made first, so nested names such as runs/warm/sub/rep2.mp can be
        // created.
        std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
        std::ofstream(Path(name)) << "";
    }

    // Builds a study table directly, with row r placed on line r + 2 after the header. This is why
    // the messages below call the second row s.csv:3.
    TStudyTable Study(TStrings columns, std::vector<TStrings> rows) const
    {
        TStudyTable table;
        table.Columns = std::move(columns);
        table.Rows = std::move(rows);
        for (std::size_t r = 0; r < table.Rows.size(); ++r)
            table.Places.push_back("s.csv:" + std::to_string(r + 2));
        // Relative file names in the rows resolve against this folder, so "a.mp" and Path("a.mp")
        // name the same file.
        table.Folder = dir_ + "/";
        // The name is given already quoted, as the messages show it.
        table.Name = "\"s.csv\"";
        return table;
    }
};

// Returns the text of the usage error, or "(taken)" when Resolve accepts the inputs, so an
// unexpected success shows up as a mismatched message.
std::string Message(const TStudyInputs& inputs)
{
    TMetricsOptions options;
    try {
        TStudy::Resolve(inputs, options);
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return "(taken)";
}

} // namespace

TEST_F(TStudyTest, FolderLabelsAndBaselineScenario)
{
    for (const char* name : {"runs/warm/rep3.mp", "runs/base/rep2.mp", "runs/warm/rep1.mp.gz", "runs/base/rep1.mp",
                             "runs/warm/sub/rep2.mp", "runs/warm/notes.txt", "runs/warm/rep4.mp.bak"})
        Touch(name);
    // A link back up: entered once, so the walk ends.
    std::filesystem::create_directory_symlink(Path("runs"), Path("runs/warm/loop"));

    TStudyInputs inputs;
    inputs.Files = {Path("runs/")};
    inputs.LabelTemplate = "runs/{scenario}/rep{replicate}.mp";
    inputs.BaselineScenario = "base";
    TMetricsOptions options;
    TStudy::Resolve(inputs, options);

    // Only .mp and .mp.gz files are kept, sorted by path, including those in the subfolder sub;
    // notes.txt and rep4.mp.bak are skipped.
    EXPECT_EQ(options.Files, (TStrings{Path("runs/base/rep1.mp"), Path("runs/base/rep2.mp"),
                                        Path("runs/warm/rep1.mp.gz"), Path("runs/warm/rep3.mp"),
                                        Path("runs/warm/sub/rep2.mp")}));
    EXPECT_EQ(options.LabelNames, (TStrings{"scenario", "replicate", "baseline"}));
    // warm replicate 1 takes base replicate 1 as its baseline, while warm replicate 3 has no base
    // partner and so uses the mean of both base files. The last file lies one folder deeper than
    // the template allows, so its labels are empty and its failure says why.
    EXPECT_EQ(options.Labels, (std::vector<TStrings>{{"base", "1", ""},
                                                      {"base", "2", ""},
                                                      {"warm", "1", Path("runs/base/rep1.mp")},
                                                      {"warm", "3", "mean of 2"},
                                                      {"", "", ""}}));
    EXPECT_EQ(options.FileFailures,
              (TStrings{"", "", "", "", "does not match the label template \"runs/{scenario}/rep{replicate}.mp\""}));
    const auto none = TMetricsOptions::kNoBaseline;
    // These are indices into Baselines: 0 is the one-file group of base replicate 1 and 1 is the
    // group of both base files. The base models themselves have none.
    EXPECT_EQ(options.FileBaselines, (std::vector<std::size_t>{none, none, 0, 1, none}));
    ASSERT_EQ(options.Baselines.size(), 2u);
    EXPECT_EQ(options.Baselines[0].Files, (TStrings{Path("runs/base/rep1.mp")}));
    EXPECT_EQ(options.Baselines[1].Files, (TStrings{Path("runs/base/rep1.mp"), Path("runs/base/rep2.mp")}));
    EXPECT_TRUE(options.StartYears.empty());
}

TEST_F(TStudyTest, StudyRowsAndTheirFailures)
{
    for (const char* name : {"a.mp", "b.mp", "c.mp", "base.mp"})
        Touch(name);
    std::filesystem::create_directory(Path("empty"));
    TStudyInputs inputs;
    inputs.Study = Study({"scenario", "file", "replicate", "start_year", "baseline", "note"},
                         {{"s", "a.mp", "1", "1990", "base.mp", "x, \"y\""},
                          {"s", "b.mp", "1", "", "", ""},
                          {"t", Path("c.mp"), "1", "-5.0", "", ""},
                          {"t", "empty", "", "", "", ""}});
    TMetricsOptions options;
    options.StartYear = 2000;
    TStudy::Resolve(inputs, options);
    EXPECT_EQ(options.Files, (TStrings{Path("a.mp"), Path("b.mp"), Path("c.mp"), Path("empty")}));
    // An empty start_year takes options.StartYear, 2000, and "-5.0" is accepted as the whole
    // number -5.
    EXPECT_EQ(options.StartYears, (std::vector<quorvel::TYear>{1990, 2000, -5, 2000}));
    // file and start_year are not labels; the other columns keep their order, and baseline comes
    // last.
    EXPECT_EQ(options.LabelNames, (TStrings{"scenario", "replicate", "note", "baseline"}));
    EXPECT_EQ(options.Labels[0], (TStrings{"s", "1", "x, \"y\"", Path("base.mp")}));
    // b.mp repeats scenario s replicate 1. A folder with no model file fails only its own row and
    // does not stop the others.
    EXPECT_EQ(options.FileFailures, (TStrings{"", "replicate \"1\" of scenario \"s\" is \"" + Path("a.mp") +
                                                      "\" already",
                                              "", "no file ending in .mp or .mp.gz under the folder"}));
    // The row's baseline is read with the row's start year.
    ASSERT_EQ(options.Baselines.size(), 1u);
    EXPECT_EQ(options.Baselines[0].Files, (TStrings{Path("base.mp")}));
    EXPECT_EQ(options.Baselines[0].StartYears, (std::vector<quorvel::TYear>{1990}));
}

TEST_F(TStudyTest, PlainFilesStayAsTheyWere)
{
    TStudyInputs inputs;
    inputs.Files = {"a.mp", "-", Path("missing.mp")};
    TMetricsOptions options;
    TStudy::Resolve(inputs, options);
    TMetricsOptions expected;
    expected.Files = inputs.Files;
    // Without a template, study or baseline, Resolve leaves options equal to the default apart
    // from Files, which keeps "-" and the missing file as given.
    EXPECT_EQ(options, expected);
}

// Per-file vectors a labelled run does not need hold no memory: over a
// long list they would grow with the files.
TEST_F(TStudyTest, UnneededPerFileVectorsHoldNothing)
{
    TStudyInputs inputs;
    inputs.Files = {"a/m.mp", "b/m.mp"};
    inputs.LabelTemplate = "{scenario}/m.mp";
    TMetricsOptions options;
    TStudy::Resolve(inputs, options);
    EXPECT_EQ(options.Files, (TStrings{"a/m.mp", "b/m.mp"}));
    EXPECT_EQ(options.Labels, (std::vector<TStrings>{{"a"}, {"b"}}));
    EXPECT_EQ(options.StartYears.capacity(), 0u);
    EXPECT_EQ(options.FileFailures.capacity(), 0u);
    EXPECT_EQ(options.FileBaselines.capacity(), 0u);
}

TEST_F(TStudyTest, UsageErrors)
{
    TStudyInputs inputs;
    inputs.Study = Study({"file", "start_year"}, {{"a.mp", "1990"}, {"b.mp", "19x"}});
    EXPECT_EQ(Message(inputs), "s.csv:3: start_year \"19x\" is not a whole number from -2147483648 to 2147483647");
    inputs.Study = Study({"file", "start_year"}, {{"a.mp", "1990.5"}});
    EXPECT_EQ(Message(inputs), "s.csv:2: start_year \"1990.5\" is not a whole number from -2147483648 to 2147483647");
    // The relative and absolute names resolve to one file, so the second row is refused and the
    // message names the first.
    inputs.Study = Study({"file"}, {{"a.mp"}, {Path("a.mp")}});
    EXPECT_EQ(Message(inputs), "s.csv:3: the file \"" + Path("a.mp") + "\" is the file of s.csv:2 too");
    inputs.Study = Study({"file"}, {{""}});
    EXPECT_EQ(Message(inputs), "s.csv:2: the file is empty");
    inputs.Study = Study({"path"}, {{"a.mp"}});
    EXPECT_EQ(Message(inputs), "the study \"s.csv\" has no column \"file\"");
    inputs.Study = Study({"file", "scenario"}, {{"a.mp", "x"}});
    inputs.LabelTemplate = "{scenario}.mp";
    EXPECT_EQ(Message(inputs), "the column \"scenario\" of the study \"s.csv\" is a field of the label template too");

    // The inputs are reset so that the study and template of the earlier checks do not carry over.
    inputs = TStudyInputs();
    inputs.Files = {"a.mp"};
    inputs.BaselineScenario = "base";
    EXPECT_EQ(Message(inputs), "the baseline scenario \"base\" needs a scenario for each model: a field {scenario} "
                               "of the label template or a column \"scenario\" of the study");
    inputs.LabelTemplate = "{scenario}.mp";
    // With this template, a.mp gets the scenario "a", and no file has "base".
    EXPECT_EQ(Message(inputs), "no model has the baseline scenario \"base\" (the scenarios are \"a\")");
    inputs.StartYears = {1, 2};
    EXPECT_EQ(Message(inputs), "a start year for each of 1 files is needed, not 2");
}
