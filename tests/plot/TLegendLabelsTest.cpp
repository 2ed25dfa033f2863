/*
 * Checks that TLegendLabels::Make gives each file path the shortest run of trailing path
 * components that no other path in the list shares. A path with nothing left to add is kept whole,
 * "-" is named standard input, and repeats of one path are numbered.
 */
#include "plot/TLegendLabels.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using quorvel::TLegendLabels;

namespace {

TEST(TLegendLabels, ShortestSuffixesThatTellFilesApart)
{
    // columns: paths, labels
    const struct {
        // Each case pairs the input paths with the labels expected for them, position by position.
        std::vector<std::string> paths, labels;
    } kCases[] = {
        {{"runs/scenario_A/x/species_model_output.mp", "runs/scenario_B/x/species_model_output.mp"},
         {"scenario_A/x/species_model_output.mp", "scenario_B/x/species_model_output.mp"}},
        {{"a/b.mp", "c/d.mp"}, {"b.mp", "d.mp"}},
        // Only the labels that clash grow.
        {{"a/m.mp", "b/m.mp", "c/n.mp"}, {"a/m.mp", "b/m.mp", "n.mp"}},
        {{"a/x/f.mp", "b/x/f.mp", "f.mp"}, {"a/x/f.mp", "b/x/f.mp", "f.mp"}},
        // A path with no component left to add is shown as given.
        {{"x/a.mp", "a.mp"}, {"x/a.mp", "a.mp"}},
        {{"/abs/a.mp", "rel/a.mp"}, {"/abs/a.mp", "rel/a.mp"}},
        {{"./a.mp", "a.mp"}, {"./a.mp", "a.mp"}},
        {{"runs//A/out.mp", "runs/B/out.mp"}, {"A/out.mp", "B/out.mp"}},
        {{"-", "a.mp"}, {"standard input", "a.mp"}},
        // The same file twice.
        {{"m.mp", "d/m.mp", "m.mp", "m.mp"}, {"m.mp", "d/m.mp", "m.mp (2)", "m.mp (3)"}},
        {{"only.mp"}, {"only.mp"}},
        {{}, {}},
    };
    for (const auto& c : kCases) {
        const std::vector<std::string> labels = TLegendLabels::Make(c.paths);
        EXPECT_EQ(c.labels, labels) << ::testing::PrintToString(c.paths);
        // Every label must be unique: the set drops equal labels, so its size matches only when
        // none repeat.
        EXPECT_EQ(labels.size(), std::set<std::string>(labels.begin(), labels.end()).size());
    }
}

} // namespace
