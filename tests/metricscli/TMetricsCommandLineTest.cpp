/*
 * Tests TMetricsCommandLine, which turns argv into TMetricsOptions through CLI11. It also has a
 * shortcut, ParsePlainFiles, that skips CLI11 when every argument is a plain file name and must
 * then give the same options CLI11 would. The tests cover defaults, every option, how --axis reads
 * x, y or a bearing, decimal whole numbers, figure size and dpi, and the usage errors thrown as
 * CLI::ParseError. --help and --version also throw, but with exit code 0. Both helpers put the
 * program name in front and point argv at the strings in their own copy of args, which stays
 * unchanged while the call runs.
 */
#include "metricscli/TMetricsCommandLine.h"

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using quorvel::TMetricsCommandLine;
using quorvel::TMetricsOptions;
using TKind = quorvel::TMetricsOptions::TSmoothing::TKind;

namespace {

// NaN marks a case that must give no Bearing; such cases are tested with isnan because NaN never
// compares equal.
constexpr double kNoBearing = std::numeric_limits<double>::quiet_NaN();

TMetricsOptions Parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "quorvel-metrics");
    std::vector<const char*> argv;
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    // A new command line for each call, so every case is parsed from scratch.
    TMetricsCommandLine commandLine;
    return commandLine.Parse(static_cast<int>(argv.size()), argv.data());
}

TEST(TMetricsCommandLine, Defaults)
{
    // "-" is accepted once as standard input and stays in Files in the order given.
    const TMetricsOptions options = Parse({"a.mp", "b.mp.gz", "-"});
    EXPECT_EQ((std::vector<std::string>{"a.mp", "b.mp.gz", "-"}), options.Files);
    EXPECT_EQ(0, options.StartYear);
    EXPECT_FALSE(options.Resolution.has_value());
    EXPECT_EQ(0, options.BurnIn);
    EXPECT_EQ(0, options.Threshold);
    EXPECT_EQ(TKind::None, options.Smoothing.Kind);
    EXPECT_EQ(0.1, options.Edge);
    EXPECT_EQ('X', options.Axis);
    EXPECT_EQ((std::vector<double>{0.05, 0.5, 0.95}), options.Quantiles);
    EXPECT_EQ("", options.Compare);
    EXPECT_EQ(TMetricsOptions::TFormat::Csv, options.Format);
    EXPECT_EQ("", options.Output);
    EXPECT_EQ("", options.Plot);
    // A height of 0 is also what a width-only --plot-size gives, as "84" shows in FigureOptions.
    EXPECT_EQ(174.0, options.PlotWidthMm);
    EXPECT_EQ(0.0, options.PlotHeightMm);
    EXPECT_EQ(300.0, options.PlotDpi);
    EXPECT_EQ(0u, options.Jobs);
}

std::optional<TMetricsOptions> ParsePlainFiles(std::vector<std::string> args)
{
    args.insert(args.begin(), "quorvel-metrics");
    std::vector<const char*> argv;
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    return TMetricsCommandLine::ParsePlainFiles(static_cast<int>(argv.size()), argv.data());
}

// The short way round CLI11 must give exactly what CLI11 gives, and must
// leave every line with an option, standard input or nothing to CLI11.
TEST(TMetricsCommandLine, PlainFileListsSkipCli11WithTheSameOptions)
{
    // None of these names is empty or begins with '-', although they include '=', '+', a space,
    // mixed case and a repeated name. The shortcut must take all of them, repeats included.
    const std::vector<std::vector<std::string>> kPlain = {
        {"a.mp"},
        {"a.mp", "b.mp.gz", "dir/c.MP", "x=y.mp", "+1.mp", "with space.mp", "a.mp"},
    };
    for (const auto& args : kPlain) {
        const auto plain = ParsePlainFiles(args);
        ASSERT_TRUE(plain.has_value()) << args.front();
        // The two results are compared as whole options objects, so any field the shortcut left
        // different from CLI11's would fail here.
        EXPECT_TRUE(Parse(args) == *plain) << args.front();
        EXPECT_EQ(args, plain->Files);
    }
    // Each of these must go to CLI11: no arguments (a usage error), standard input, an option,
    // "--", or an empty argument.
    const std::vector<std::vector<std::string>> kOther = {
        {}, {"-"}, {"a.mp", "-"}, {"--jobs", "1", "a.mp"}, {"a.mp", "--version"}, {"-h"}, {"a.mp", "--"}, {""},
        {"a.mp", ""},
    };
    for (const auto& args : kOther)
        EXPECT_FALSE(ParsePlainFiles(args).has_value()) << testing::PrintToString(args);
}

TEST(TMetricsCommandLine, FigureOptions)
{
    // columns: --plot, --plot-size, width, height (mm)
    const struct {
        const char *plot, *size;
        double width, height;
    } kCases[] = {
        {"f.pdf", "84", 84.0, 0.0},       {"f.PNG", "174x90", 174.0, 90.0}, {"f.Svg", "120.5X60", 120.5, 60.0},
        {"f.svg", "500x500", 500.0, 500.0}, {"f.pdf", "60x40", 60.0, 40.0},
    };
    for (const auto& c : kCases) {
        const TMetricsOptions options = Parse({"--plot", c.plot, "--plot-size", c.size, "m.mp"});
        EXPECT_EQ(c.plot, options.Plot);
        EXPECT_EQ(c.width, options.PlotWidthMm) << c.size;
        EXPECT_EQ(c.height, options.PlotHeightMm) << c.size;
    }
    EXPECT_EQ(600.0, Parse({"--plot", "f.png", "--plot-dpi", "600", "m.mp"}).PlotDpi);
}

TEST(TMetricsCommandLine, EveryOption)
{
    // A negative start year is read as the option's value, not as a new option. "median:5" is
    // split into the kind and the window. --quantiles splits on commas.
    const TMetricsOptions options =
        Parse({"--start-year", "-21000", "--resolution", "2.5", "--burn-in", "3", "--threshold", "2", "--smooth",
               "median:5", "--edge", "0.25", "--axis", "Y", "--quantiles", "0.1,0.9", "--compare", "base.mp",
               "--format", "jsonl", "--output", "t.jsonl", "--plot", "f.svg", "--jobs", "3", "m.mp"});
    EXPECT_EQ((std::vector<std::string>{"m.mp"}), options.Files);
    EXPECT_EQ(-21000, options.StartYear);
    EXPECT_EQ(2.5, options.Resolution.value_or(0.0));
    EXPECT_EQ(3, options.BurnIn);
    EXPECT_EQ(2, options.Threshold);
    EXPECT_EQ(TKind::Median, options.Smoothing.Kind);
    EXPECT_EQ(5, options.Smoothing.Window);
    EXPECT_EQ(0.25, options.Edge);
    EXPECT_EQ('Y', options.Axis);
    EXPECT_EQ((std::vector<double>{0.1, 0.9}), options.Quantiles);
    EXPECT_EQ("base.mp", options.Compare);
    EXPECT_EQ(TMetricsOptions::TFormat::Jsonl, options.Format);
    EXPECT_EQ("t.jsonl", options.Output);
    EXPECT_EQ("f.svg", options.Plot);
    EXPECT_EQ(3u, options.Jobs);
    EXPECT_EQ(TMetricsOptions::TFormat::Tsv, Parse({"--format", "tsv", "m.mp"}).Format);
}

TEST(TMetricsCommandLine, AxisIsXYOrABearing)
{
    // --axis, Axis, Bearing (NaN: none)
    const struct {
        const char* text;
        char axis;
        double bearing;
    } kCases[] = {
        {"x", 'X', kNoBearing}, {"X", 'X', kNoBearing}, {"y", 'Y', kNoBearing},  {"Y", 'Y', kNoBearing},
        {"0", 'X', 0.0},        {"-0", 'X', 0.0},       {"45", 'X', 45.0},      {"112.5", 'X', 112.5},
        {"1e2", 'X', 100.0},    {"359.999", 'X', 359.999},
    };
    for (const auto& c : kCases) {
        // Only x and y, in either case, set Axis to 'Y' or 'X' without a bearing. A number sets
        // Bearing and leaves Axis at 'X'.
        const TMetricsOptions options = Parse({"--axis", c.text, "m.mp"});
        EXPECT_EQ(c.axis, options.Axis) << c.text;
        EXPECT_EQ(!std::isnan(c.bearing), options.Bearing.has_value()) << c.text;
        if (options.Bearing) {
            EXPECT_EQ(c.bearing, *options.Bearing) << c.text;
            // "-0" must come back as +0, so a bearing never carries a negative sign.
            EXPECT_FALSE(std::signbit(*options.Bearing)) << c.text;
        }
    }
    // Refused: 360 and above, any negative value including -0.5, nan, inf, a unit, a leading
    // space, an empty text and other letters. Each of them gives the same message with the text
    // quoted.
    for (const char* bad : {"400", "360", "-1", "-0.5", "nan", "inf", "abc", "45deg", "", " 45", "z"}) {
        try {
            Parse({"--axis", bad, "m.mp"});
            ADD_FAILURE() << bad;
        } catch (const CLI::ParseError& error) {
            EXPECT_EQ(std::string("--axis: \"") + bad +
                          "\" is not x, y or a compass bearing in degrees from 0 to below 360",
                      error.what());
        }
    }
}

TEST(TMetricsCommandLine, WholeNumbersAreDecimal)
{
    // CLI11 alone would read a leading 0 as octal.
    const TMetricsOptions options = Parse({"--start-year", "010", "--burn-in", "+7", "--jobs", "08", "m.mp"});
    // "010" gives 10, not 8, and "08" is accepted rather than refused as bad octal. A leading '+'
    // is allowed.
    EXPECT_EQ(10, options.StartYear);
    EXPECT_EQ(7, options.BurnIn);
    EXPECT_EQ(8u, options.Jobs);
}

TEST(TMetricsCommandLine, UsageErrors)
{
    // The limits follow from these cases and the accepted ones in FigureOptions. A plot width
    // below 60 mm and a height below 40 mm are refused, while 60x40 is accepted. A dpi must be a
    // whole number from 72 to 1200. A figure must have a known image extension. An output may not
    // share a model file's extension in any case ("run.MP"), nor be an input or the figure's own
    // path.
    const std::vector<std::vector<std::string>> kCases = {
        {},
        {"--edge", "0", "m.mp"},
        {"--edge", "1.5", "m.mp"},
        {"--edge", "many", "m.mp"},
        {"--resolution", "0", "m.mp"},
        {"--resolution", "nan", "m.mp"},
        {"--burn-in", "-1", "m.mp"},
        {"--threshold", "-2", "m.mp"},
        {"--jobs", "0", "m.mp"},
        {"--smooth", "sma", "m.mp"},
        {"--smooth", "lowess:3", "m.mp"},
        {"--smooth", "exp:0", "m.mp"},
        {"--axis", "z", "m.mp"},
        {"--quantiles", "0.05,1", "m.mp"},
        {"--quantiles", "", "m.mp"},
        {"--format", "xml", "m.mp"},
        {"--start-year", "3000000000", "m.mp"},
        {"--start-year", "2.5", "m.mp"},
        {"--burn-in", "1.5", "m.mp"},
        {"--threshold", "0x10", "m.mp"},
        {"--unknown", "m.mp"},
        // Standard input read twice; an output onto an input or an input's name.
        {"-", "-"},
        {"--compare", "-", "-"},
        {"--output", "m.mp", "m.mp"},
        {"--output", "t.svg", "--plot", "t.svg", "m.mp"},
        {"--plot", "run.mp.gz", "m.mp"},
        {"--plot", "f.tiff", "m.mp"},
        {"--plot-size", "174x", "m.mp"},
        {"--plot-size", "x90", "m.mp"},
        {"--plot-size", "59x90", "m.mp"},
        {"--plot-size", "174x39", "m.mp"},
        {"--plot-size", "174x90mm", "m.mp"},
        {"--plot-size", "A4", "m.mp"},
        {"--plot-size", "nanx90", "m.mp"},
        {"--plot-dpi", "71", "m.mp"},
        {"--plot-dpi", "1201", "m.mp"},
        {"--plot-dpi", "300.5", "m.mp"},
        {"--output", "run.MP", "m.mp"},
    };
    for (const auto& args : kCases)
        EXPECT_THROW(Parse(args), CLI::ParseError) << ::testing::PrintToString(args);
    // --help and --version are "errors" that exit with 0.
    for (const char* flag : {"--help", "--version"}) {
        try {
            Parse({flag});
            ADD_FAILURE() << flag;
        } catch (const CLI::ParseError& error) {
            // Exit code 0 is what tells --help and --version apart from real usage errors, which
            // throw the same exception type.
            EXPECT_EQ(0, error.get_exit_code()) << flag;
        }
    }
}

} // namespace
