#include "study/TLabelTemplate.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using quorvel::TLabelTemplate;

TEST(TLabelTemplate, MatchesPaths)
{
    using TValues = std::optional<std::vector<std::string>>;
    const struct {
        const char* pattern;
        const char* path;
        TValues values; // nullopt: no match
    } kCases[] = {
        {"runs/{scenario}/rep{replicate}.mp", "runs/warm/rep12.mp", TValues({"warm", "12"})},
        // The end of a longer path, at a folder boundary only.
        {"runs/{scenario}/rep{replicate}.mp", "/data/runs/warm/rep1.mp", TValues({"warm", "1"})},
        {"runs/{scenario}/rep{replicate}.mp", "/data/xruns/warm/rep1.mp", std::nullopt},
        // A .gz ending is allowed after the template, and a field does not take it.
        {"{scenario}/rep{replicate}.mp", "a/rep1.mp.gz", TValues({"a", "1"})},
        {"{scenario}/{run}", "a/r1.mp.gz", TValues({"a", "r1.mp"})},
        // Fields never cross a '/', and take at least one character.
        {"runs/{scenario}/rep{replicate}.mp", "runs/a/b/rep1.mp", std::nullopt},
        {"runs/{scenario}/rep{replicate}.mp", "runs/a/rep.mp", std::nullopt},
        // Two ways to split: the first field takes as little as it can.
        {"{a}_{b}.mp", "x_y_z.mp", TValues({"x", "y_z"})},
        // Commas and quotes are text like any other.
        {"{scenario}.mp", "a,\"b\".mp", TValues({"a,\"b\""})},
        // A template from the root matches only whole paths.
        {"/runs/{s}.mp", "/x/runs/a.mp", std::nullopt},
        {"/runs/{s}.mp", "/runs/a.mp", TValues({"a"})},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(TLabelTemplate(c.pattern).Match(c.path), c.values) << c.pattern << " " << c.path;
}

TEST(TLabelTemplate, RefusesBadTemplates)
{
    const struct {
        const char* pattern;
        const char* message;
    } kCases[] = {
        {"runs/a.mp", "the label template \"runs/a.mp\" names no field; write the parts of the path to name as "
                      "{name}"},
        {"runs/{a.mp", "the label template \"runs/{a.mp\" has a '{' without '}' at position 6"},
        {"runs/a}.mp", "the label template \"runs/a}.mp\" has a '}' without '{' at position 7"},
        {"{}.mp", "the label template \"{}.mp\" has a field {}: a field name is letters, digits and _"},
        {"{a b}.mp", "the label template \"{a b}.mp\" has a field {a b}: a field name is letters, digits and _"},
        {"{a}/{a}.mp", "the label template \"{a}/{a}.mp\" names the field {a} twice"},
        {"{year}.mp", "the label template \"{year}.mp\" names a field {year}, which is a column of the table "
                      "already"},
    };
    for (const auto& c : kCases) {
        try {
            TLabelTemplate{c.pattern};
            ADD_FAILURE() << c.pattern << " was taken";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}
