/*
 * Declares the quorvel-metrics command line with CLI11 and turns it into TMetricsOptions. Read
 * first tries a plain list of file names without CLI11, and otherwise builds the full parser. The
 * constructor binds each option to a member, with a validator that runs the same parser Parse
 * later applies. Parse then runs CLI11, appends the files of --files-from and resolves the study.
 * It checks the figure and the output paths over the whole file list, cuts the list to the shard
 * and converts the remaining strings. Every refusal is a CLI::ParseError, which Read turns into an
 * exit status.
 */
#include "metricscli/TMetricsCommandLine.h"

#include "metricscli/TFileList.h"
#include "metrics/TMetricsMessages.h"
#include "metricscli/TMetricsRun.h"
#include "metricscli/TOutputFile.h"
#include "plot/TPanelNames.h"
#include "plot/TPlotCanvas.h"
#include "plot/TPlotStyle.h"
#include "summary/TTableSummaries.h"
#include "study/TLabelTemplate.h"
#include "study/TModelFolder.h"
#include "study/TStudy.h"
#include "study/TStudyFile.h"

#include <CLI/CLI.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <utility>

#ifndef QUORVEL_VERSION
// Used in the --version text when the build defines no version.
#define QUORVEL_VERSION "unknown"
#endif

namespace quorvel {

namespace {

// Checks a number before CLI11 converts it; the message for a failed check.
CLI::Validator NumberCheck(bool (*accept)(double), const char* requirement)
{
    // The description is left empty so that the help text shows only the option's own. CLI11
    // treats an empty returned string as success and any other as the error message.
    return CLI::Validator(
        [accept, requirement](std::string& text) -> std::string {
            double value = 0.0;
            // Text that CLI11 could not convert is named in the message.
            if (!CLI::detail::lexical_cast(text, value))
                return "\"" + text + "\" is not a number";
            return accept(value) ? std::string() : std::string(requirement);
        },
        "");
}

// Checks a whole number from `min` to `max` before CLI11 converts it, and
// hands CLI11 its plain decimal form (CLI11 would read "010" as octal).
CLI::Validator WholeNumberCheck(std::int64_t min, std::int64_t max)
{
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            const char* begin = text.data();
            const char* end = begin + text.size();
            // A leading '+' is skipped, since from_chars does not accept one. "+" alone and "+-5"
            // keep it, so from_chars fails on them.
            if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-')
                ++begin;
            std::int64_t value = 0;
            const auto [stop, error] = std::from_chars(begin, end, value);
            // Example: with min 72 and max 1200, "50", "7.5", "72x" and "" are all refused with
            // the same message.
            if (begin == end || error != std::errc() || stop != end || value < min || value > max)
                return "\"" + text + "\" is not a whole number from " + std::to_string(min) + " to " +
                       std::to_string(max);
            // The text CLI11 goes on to convert is rewritten in plain decimal: "010" becomes "10"
            // and "+7" becomes "7".
            text = std::to_string(value);
            return std::string();
        },
        "");
}

// Checks a value with the parser that reads it later; the parser's
// std::invalid_argument is the message.
CLI::Validator ParserCheck(void (*parse)(std::string_view text))
{
    return CLI::Validator(
        [parse](std::string& text) -> std::string {
            try {
                // The parsed value is discarded; only whether parsing throws matters here.
                parse(text);
                return "";
            } catch (const std::invalid_argument& error) {
                return error.what();
            }
        },
        "");
}

// The top of most whole-number ranges below, so each value fits a 32-bit integer.
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// The figure's printed size: "WIDTHxHEIGHT" or "WIDTH" (a fitting height),
// in mm. Empty when the text is none of these or out of range.
std::optional<std::pair<double, double>> ParsePlotSize(const std::string& text)
{
    // The negated comparisons also refuse NaN, and the ranges refuse infinities, both of which
    // from_chars can read.
    auto number = [](std::string_view part, double lo, double hi) -> std::optional<double> {
        double value = 0.0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || error != std::errc() || end != part.data() + part.size() || !(value >= lo) ||
            !(value <= hi))
            return std::nullopt;
        return value;
    };
    const std::string_view whole = text;
    // Either case of the cross separates width and height.
    const auto cross = whole.find_first_of("xX");
    const auto width = number(whole.substr(0, cross), 60.0, 500.0);
    // A width alone gives height 0.0, the value for a height that fits the panels.
    if (cross == std::string_view::npos)
        return width ? std::optional(std::pair(*width, 0.0)) : std::nullopt;
    const auto height = number(whole.substr(cross + 1), 40.0, 500.0);
    // Example: "174x90" gives (174, 90), while "174x", "30x90" and "174x600" give nothing.
    return width && height ? std::optional(std::pair(*width, *height)) : std::nullopt;
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix)
{
    // A suffix longer than the text cannot match. An empty name therefore never matches ".mp".
    if (text.size() < suffix.size())
        return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) {
                          // Characters pass through unsigned char, since std::tolower is undefined
                          // for negative values other than EOF.
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

// A device or a pipe takes any name: nothing stored in it can be lost.
bool IsDeviceOrPipe(const std::string& path)
{
    struct stat status {};
    // A path that does not exist, or cannot be inspected, counts as neither, so the name checks
    // apply to it.
    return ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

// Where the result files must not go: onto an input, which opening them
// would destroy, or onto each other. The names catch an input that follows
// --plot or --output by mistake ("--plot run.mp.gz run.mp"), which is no
// input then and so would be overwritten.
void CheckDestinations(const TMetricsOptions& options, const std::string& fileList, const std::string& study)
{
    // Standard input is counted among the inputs and the --compare baseline.
    const auto standardInput =
        std::count(options.Files.begin(), options.Files.end(), "-") + (options.Compare == "-" ? 1 : 0);
    if (standardInput > 1)
        throw CLI::ValidationError("standard input (-) is named " + std::to_string(standardInput) +
                                   " times among FILE and --compare; it can be read only once");
    auto check = [&](const char* option, const std::string& output) {
        if (output.empty())
            return;
        auto against = [&](const std::string& input, const std::string& role) {
            // "-" is compared as /dev/stdin, so an output that is the same file as standard input
            // is refused too.
            if (TOutputFile::SameFile(output, input == "-" ? "/dev/stdin" : input))
                throw CLI::ValidationError(option, TMetricsMessages::QuoteFile(output) + " is " +
                                                       (input == "-" ? "standard input, " : "") + role + " " +
                                                       TMetricsMessages::QuoteFile(input) +
                                                       ": writing it would destroy it");
        };
        // Each result file is checked against every input: the files, the baseline, the list of
        // --files-from and the study file.
        for (const std::string& file : options.Files)
            against(file, "the input file");
        if (!options.Compare.empty())
            against(options.Compare, "the baseline");
        if (!fileList.empty())
            against(fileList, "the file list of --files-from");
        if (!study.empty())
            against(study, "the study of --study");
    };
    check("--output", options.Output);
    check("--plot", options.Plot);
    check("--failures", options.Failures);
    check("--model-summary", options.ModelSummary);
    check("--summary", options.Summary);
    // No two results in one file: the later would replace the earlier.
    const std::pair<const char*, const std::string*> results[] = {{"--output", &options.Output},
                                                                   {"--plot", &options.Plot},
                                                                   {"--model-summary", &options.ModelSummary},
                                                                   {"--summary", &options.Summary}};
    // Starts at the third result: --output and --plot get their suffix checks and their check
    // against each other below, with their own messages. Each later result is checked against all
    // earlier ones.
    for (std::size_t a = 2; a < std::size(results); ++a) {
        const std::string& path = *results[a].second;
        if (path.empty())
            continue;
        for (const char* suffix : {".mp", ".gz"})
            if (EndsWithIgnoringCase(path, suffix) && !IsDeviceOrPipe(path))
                throw CLI::ValidationError(results[a].first, TMetricsMessages::QuoteFile(path) + " ends in " +
                                                                 suffix + " like a model file; a summary is not "
                                                                          "written to .mp or .gz files");
        // Two results on one device or pipe are allowed, such as two on /dev/stdout.
        for (std::size_t b = 0; b < a; ++b)
            if (!results[b].second->empty() && !IsDeviceOrPipe(path) &&
                TOutputFile::SameFile(path, *results[b].second))
                throw CLI::ValidationError(results[a].first, TMetricsMessages::QuoteFile(path) + " is the file of " +
                                                                 results[b].first + " " +
                                                                 TMetricsMessages::QuoteFile(*results[b].second) +
                                                                 ": one would replace the other");
    }
    // Nor the failures' rows in the file of another result.
    for (std::size_t b = 0; b < std::size(results); ++b)
        if (!options.Failures.empty() && !results[b].second->empty() && !IsDeviceOrPipe(options.Failures) &&
            TOutputFile::SameFile(options.Failures, *results[b].second))
            throw CLI::ValidationError("--failures", TMetricsMessages::QuoteFile(options.Failures) +
                                                         " is the file of " + results[b].first + " " +
                                                         TMetricsMessages::QuoteFile(*results[b].second) +
                                                         ": one would replace the other");
    // This check has no device exception, unlike the pairs above, so --plot and --output can never
    // name the same file.
    if (!options.Output.empty() && !options.Plot.empty() && TOutputFile::SameFile(options.Plot, options.Output))
        throw CLI::ValidationError("--plot", TMetricsMessages::QuoteFile(options.Plot) + " is the file of --output " +
                                                 TMetricsMessages::QuoteFile(options.Output) +
                                                 ": the figure would replace the table");
    // A name whose format FormatOf cannot tell from its ending is refused, unless it is a device
    // or a pipe.
    if (!options.Plot.empty() && !TPlotCanvas::FormatOf(options.Plot) && !IsDeviceOrPipe(options.Plot))
        throw CLI::ValidationError("--plot", TMetricsMessages::QuoteFile(options.Plot) +
                                                 " does not end in .pdf, .svg or .png; the figure is written only "
                                                 "to such files");
    // An empty --output (standard output) is shorter than either suffix, so it is never refused
    // here.
    for (const char* suffix : {".mp", ".gz"})
        if (EndsWithIgnoringCase(options.Output, suffix) && !IsDeviceOrPipe(options.Output))
            throw CLI::ValidationError("--output", TMetricsMessages::QuoteFile(options.Output) + " ends in " + suffix +
                                                       " like a model file; the table is not written to .mp or .gz "
                                                       "files");
}

} // namespace

// The full parser, built only when the plain file list of ParsePlainFiles does not apply.
TMetricsCommandLine::TMetricsCommandLine()
    : app_(std::make_unique<CLI::App>(
          "quorvel-metrics: every range metric of many MP files (metapopulation models) as one tidy table, one "
          "row per file and year, and optionally a figure.",
          "quorvel-metrics"))
{
    // CLI11 answers --version with this text through the same ParseError path as help, which Read
    // maps to status 0.
    app_->set_version_flag("--version", std::string("quorvel-metrics ") + QUORVEL_VERSION);
    app_->footer("Every displacement in the table is the later position minus the earlier one, and every "
                "difference this model minus the baseline: positive x is towards larger x. reference_year and "
                "resolution_km name the reference year and the kilometres per grid unit used for each file.\n"
                "Numbers are exact (shortest round-trip form); a value that does not exist (a year without "
                "population, a year before the reference year or dropped by smoothing) is an empty cell, null "
                "in JSON.\n"
                "Extent and median (grid units, both axes whatever --axis): min_x_grid, max_x_grid, min_y_grid, "
                "max_y_grid are the smallest and largest coordinate of a patch with a population above 0; "
                "median_x_grid and median_y_grid the population-weighted median on each axis, by the rule of "
                "--quantiles with P = 0.5.\n"
                "Warnings (\"quorvel-metrics: FILE: ...\" on standard error, the rows are written): a file "
                "without resolution line and no --resolution, a reference year without population.\n"
                "Exit status: 0 when every file was analysed; 1 when a file failed (its rows are missing, the "
                "others are written; one line on standard error names it and the reason) or the run could not "
                "go on (baseline unreadable, table or figure not writable); 2 for a usage error.");

    // Positional arguments collect into options_.Files. The empty type name keeps the help line
    // free of a type.
    app_->add_option("FILE", options_.Files,
                    "MP files to analyse, any number; a name ending in .gz is read through zlib without unpacking "
                    "it, - reads standard input (plain or gzip), a folder stands for every file under it ending in "
                    ".mp or .mp.gz (in byte order of the path); required unless --files-from or --study is given")
        ->type_name("");
    // Only the name is stored here. Parse reads the list afterwards, through AppendListedFiles,
    // once CLI11 has run.
    app_->add_option("--files-from", filesFrom_,
                    "also analyse the files LIST names, after any FILE: one path per line, - reads the list from "
                    "standard input; empty lines are skipped and a carriage return ending a line is dropped")
        ->type_name("LIST")
        ->default_str("none");
    // The check parses and discards the shard. Parse parses it again from shard_ to apply it.
    app_->add_option("--shard", shard_,
                    "analyse only the K-th (from 1) of N contiguous, nearly equal slices of the file list, for job "
                    "arrays; only shard 1 writes the header, so the tables of shards 1 to N concatenated in order "
                    "are byte for byte the table of one run over all files")
        ->type_name("K/N")
        ->default_str("1/1")
        ->check(ParserCheck([](std::string_view text) { TFileList::TShard::Parse(text); }));
    // The transform both checks the range and hands CLI11 the plain decimal text.
    app_->add_option("--start-year", options_.StartYear,
                    "calendar year of the first population value of every file (MP files carry no year numbers)")
        ->type_name("Y")
        ->default_str("0")
        ->transform(WholeNumberCheck(std::numeric_limits<std::int32_t>::min(), kInt32Max));
    // The option object is kept so that Parse can tell, through its count, whether --resolution
    // was given. resolution_ alone cannot show that.
    resolutionOption_ = app_->add_option("--resolution", resolution_,
                                        "kilometres per grid unit for every file and the baseline, instead of each "
                                        "file's own (its first line containing \"km\"; 1 without one, with a "
                                        "warning)")
                            ->type_name("KM")
                            ->default_str("each file's own")
                            ->check(NumberCheck([](double value) { return value > 0.0 && std::isfinite(value); },
                                               "must be above 0"));
    // The burn-in and the threshold below share the range 0 to kInt32Max.
    app_->add_option("--burn-in", options_.BurnIn,
                    "position of the reference year in each file's years: shifts are measured from year "
                    "start-year + B on, earlier years get empty shift cells")
        ->type_name("B")
        ->default_str("0")
        ->transform(WholeNumberCheck(0, kInt32Max));
    app_->add_option("--threshold", options_.Threshold,
                    "patch cleaning: keep only patches holding a non-zero population in K adjacent years; 0 "
                    "keeps every patch")
        ->type_name("K")
        ->default_str("0")
        ->transform(WholeNumberCheck(0, kInt32Max));
    // Stored as text and turned into a TSmoothing by Parse after CLI11 has checked it.
    app_->add_option("--smooth", smooth_,
                    "smooth the shift series of the centroid and of each quantile (from the reference year and "
                    "year to year): sma:W moving average over W years, exp:W exponential smoothing with factor "
                    "2/(W+1), median:W moving median; distances are those of the smoothed x and y; years the "
                    "window drops get empty cells. A window holding a year without value gives an empty cell; "
                    "exp:W leaves such a year empty and carries its smoothed value over it. W longer than either "
                    "shift series fails the file")
        ->type_name("sma:W|exp:W|median:W")
        ->default_str("none")
        ->check(ParserCheck([](std::string_view text) { TMetricsOptions::TSmoothing::Parse(text); }));
    // Refuses 0 and allows exactly 1.
    app_->add_option("--edge", options_.Edge,
                    "share of each year's population at each end of --axis whose weighted centroid is the low "
                    "edge and the high edge; above 0, at most 1")
        ->type_name("P")
        ->default_str("0.1")
        ->check(NumberCheck([](double value) { return value > 0.0 && value <= 1.0; }, "must be above 0 and at most 1"));
    // Kept as text. Parse converts it only when it is non-empty, so options_'s own quantiles stay
    // otherwise.
    app_->add_option("--quantiles", quantiles_,
                    "shares P (each above 0 and below 1, comma-separated) of the population-weighted quantiles "
                    "along --axis: for each year and P, the first coordinate at which the cumulative share of "
                    "the year's population, walking the occupied patches in ascending coordinate, reaches P "
                    "(patches at one coordinate are one step; no interpolation, so the result is always an "
                    "occupied patch's coordinate). Example: populations 1, 1, 2 at x = 0, 1, 2 have shares "
                    "0.25, 0.5, 1, so q05_x_grid = 0, q50_x_grid = 1 (0.5 reached exactly on that step), "
                    "q95_x_grid = 2; min_x_grid = 0, max_x_grid = 2, median_x_grid = 1. Columns per P, named "
                    "from its digits (0.05 q05, 0.5 q50, 0.975 q975): qNN_x_grid (grid units), qNN_shift_x_km "
                    "(from the reference year) and qNN_yearly_shift_x_km_per_year, later minus earlier and "
                    "smoothed like the centroid's shifts; _y_ with --axis y")
        ->type_name("P1,P2,...")
        ->default_str("0.05,0.5,0.95")
        ->check(ParserCheck([](std::string_view text) { TMetricsOptions::ParseQuantiles(text); }));
    // The check sets the axis on a temporary TMetricsOptions, whose SetAxis throws
    // std::invalid_argument on a bad axis.
    app_->add_option("--axis", axis_,
                    "axis along which patches are ordered for the edge centroids and quantiles: x, y, or a "
                    "compass bearing B in degrees (0 <= B < 360; 0 is towards larger y, 90 towards larger x), "
                    "along which patches are ordered by their position x sin B + y cos B. With a bearing the "
                    "quantile columns are named qNN_along_grid, qNN_shift_along_km and "
                    "qNN_yearly_shift_along_km_per_year, and four columns come last: edge_low_along_grid and "
                    "edge_high_along_grid (the edge centroids' positions along B) and shift_along_km and "
                    "yearly_shift_along_km_per_year (the centroid's shifts along B, positive towards B)")
        ->type_name("x|y|B")
        ->default_str("x")
        ->check(ParserCheck([](std::string_view text) { TMetricsOptions().SetAxis(text); }));
    // IsMember with ignore_case replaces the text with the matching member, so "MAX" reaches
    // ParseValue as "max".
    app_->add_option("--value", value_,
                    "which number of each value line is the population: the first (mean: the mean over the "
                    "model's runs, or the only number), the third (min: the minimum over the runs) or the fourth "
                    "(max: the maximum); a value line without that number fails the file")
        ->type_name("mean|min|max")
        ->default_str("mean")
        ->transform(CLI::IsMember({"mean", "min", "max"}, CLI::ignore_case).description(""));
    // Written straight into options_. CheckDestinations checks it as an input and counts it when
    // it is "-".
    app_->add_option("--compare", options_.Compare,
                    "MP file of a baseline model (read like FILE, same start year and cleaning; the same years "
                    "and, without --resolution, the same resolution required): adds baseline_diff_* (this "
                    "model's weighted centroid minus the baseline's, km), prop_initial_shift_* (per axis, the "
                    "change since the reference year of this model's distance to the baseline's centroid in the "
                    "reference year, percent) and prop_yearly_shift_* (this model's yearly shift over its gap to "
                    "the baseline, percent)")
        ->type_name("BASELINE")
        ->default_str("none");
    // Studies: labels, study files, paired baselines, failures as data.
    app_->add_option("--label", labelTemplate_,
                    "name parts of each path as text columns after file: {name} stands for one or more "
                    "characters other than /, the rest for itself; the template matches the whole path or its "
                    "end after a /, a .gz ending allowed after it (e.g. 'runs/{scenario}/rep{replicate}.mp'); a "
                    "path that does not match fails")
        ->type_name("TEMPLATE")
        ->default_str("none")
        ->check(ParserCheck([](std::string_view text) { TLabelTemplate{text}; }));
    // The study file is read in ResolveStudy, after parsing, and its errors are reported against
    // --study.
    app_->add_option("--study", study_,
                    "also analyse the models of a CSV study file with a header: column file (paths relative to "
                    "the study's folder; a folder stands for its models), optional start_year (overrides "
                    "--start-year) and baseline (a model compared with, as --compare), every other column "
                    "(scenario, replicate, ...) carried as text after file")
        ->type_name("STUDY.csv")
        ->default_str("none");
    // Also copied into the options by CheckFigure, where panel diff requires it.
    app_->add_option("--baseline-scenario", baselineScenario_,
                    "compare each model of another scenario with the model of scenario NAME of the same "
                    "replicate, else with the per-year mean of the centroids of NAME's models; a column "
                    "baseline names the model compared with, or 'mean of N' (needs a scenario label)")
        ->type_name("NAME")
        ->default_str("none");
    app_->add_option("--failures", options_.Failures,
                    "also write the files that failed and why as a CSV table (file,reason)")
        ->type_name("FILE")
        ->default_str("none");
    app_->add_flag("--strict", options_.Strict,
                   "stop at the first file that fails, with its message and exit status 1, writing no table");
    // Matched without case and stored as the member, so the comparisons in Parse see only "csv",
    // "tsv" or "jsonl".
    app_->add_option("--format", format_, "table format")
        ->type_name("csv|tsv|jsonl")
        ->default_str("csv")
        ->transform(CLI::IsMember({"csv", "tsv", "jsonl"}, CLI::ignore_case).description(""));
    app_->add_option("--output", options_.Output,
                    "write the table to FILE instead of standard output; FILE is replaced only by a complete "
                    "table, and must be no input and not end in .mp or .gz")
        ->type_name("FILE")
        ->default_str("standard output");
    app_->add_option("--model-summary", options_.ModelSummary,
                    "also write one row per model in the format of --format: its years, first and last year "
                    "with population, year of extinction, least-squares shift rates of the centroid and of each "
                    "quantile (km per decade, with standard errors), speed, bearing, net shift and change of the "
                    "range area; replaced only when complete, after the table")
        ->type_name("FILE")
        ->default_str("none");
    app_->add_option("--summary", options_.Summary,
                    "also write one row per scenario (all models one group without a scenario label) and year: "
                    "n_models, then for every metric M its M_mean, M_sd, M_q05, M_q50 and M_q95 over the models "
                    "with a value; replaced only when complete, after the table")
        ->type_name("FILE")
        ->default_str("none");
    app_->add_option("--plot", options_.Plot,
                    "also draw a figure of the models' centroid paths, shift distances and range areas (a line "
                    "each for up to 8 models, the median and 25-75 % and 5-95 % bands for more; by scenario with a scenario "
                    "label, see --panels), in the format "
                    "its name ends in: .pdf (vector, fonts embedded), .svg or .png; replaced only when complete, "
                    "must be no input")
        ->type_name("FILE.pdf|.svg|.png")
        ->default_str("none");
    // The same ParsePlotSize converts the text in Parse, so a value this check accepts always
    // converts there.
    app_->add_option("--plot-size", plotSize_,
                    "printed size of the figure in millimetres, WIDTH from 60 to 500 and HEIGHT from 40 to 500; "
                    "WIDTH alone makes it as tall as its panels and legend need; type is 7 to 8.5 pt at any size")
        ->type_name("WIDTHxHEIGHT")
        ->default_str("174 (two journal columns)")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                return ParsePlotSize(text) ? ""
                                           : "\"" + text + "\" is not WIDTHxHEIGHT or WIDTH in mm (width 60 to "
                                                            "500, height 40 to 500), such as 174x90 or 84";
            },
            ""));
    app_->add_option("--panels", panels_,
                    "the figure's panels, in this order: path (centroid path), shift (distance from the reference "
                    "year), along (signed shift along --axis), edges (the --quantiles along --axis), area (MCP), "
                    "rate (each model's shift rate along --axis per decade, by scenario), diff (the shift's "
                    "difference to the --baseline-scenario's); with a scenario label the figure draws a colour, a "
                    "median and bands per scenario (at most 8)")
        ->type_name("LIST")
        ->default_str("path,shift,area")
        ->check(ParserCheck([](std::string_view text) { TPanelNames::Parse(text); }));
    // The DPI range is checked by WholeNumberCheck, like the other whole numbers.
    app_->add_option("--plot-dpi", options_.PlotDpi, "pixels per inch of a .png figure")
        ->type_name("N")
        ->default_str("300")
        ->transform(WholeNumberCheck(72, 1200));
    // EffectiveJobs(0) is called only for the help text's default.
    app_->add_option("--jobs", options_.Jobs,
                    "files analysed at once; the table is the same for any N, in the order the files were given")
        ->type_name("N")
        ->default_str("one per core, " + std::to_string(TMetricsRun::EffectiveJobs(0)) + " here")
        ->transform(WholeNumberCheck(1, std::numeric_limits<unsigned>::max()));
}

// Defined here, where CLI/CLI.hpp makes CLI::App a complete type for app_'s deleter.
TMetricsCommandLine::~TMetricsCommandLine() = default;

// Returns the options to run with, or the exit status when the run ends at the command line: 0
// after help or version, kUsageStatus after an error.
std::variant<TMetricsOptions, int> TMetricsCommandLine::Read(int argc, const char* const* argv)
{
    // Plain file names skip building the CLI11 parser.
    if (auto plain = ParsePlainFiles(argc, argv))
        return std::move(*plain);
    TMetricsCommandLine commandLine;
    try {
        return commandLine.Parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 prints the help, the version or the error message and returns its exit code.
        const int status = commandLine.GetApp().exit(error);
        // Any CLI11 failure code is replaced by the program's single usage status.
        return status == 0 ? 0 : kUsageStatus;
    }
}

std::optional<TMetricsOptions> TMetricsCommandLine::ParsePlainFiles(int argc, const char* const* argv)
{
    // Without arguments, the full parse runs so that CLI11 reports the missing FILE.
    if (argc < 2)
        return std::nullopt; // CLI11 says FILE is missing
    TMetricsOptions options;
    options.Files.reserve(static_cast<std::size_t>(argc - 1));
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Any argument starting with '-' could be an option or standard input, so it goes to the
        // full parser. An empty argument goes there as well.
        if (argument.empty() || argument.front() == '-')
            return std::nullopt;
        options.Files.emplace_back(argument);
        // A folder stands for its models (TStudy).
        if (TModelFolder::IsFolder(options.Files.back()))
            return std::nullopt;
    }
    // No output is named and no file is standard input, so CheckDestinations
    // has nothing to refuse.
    return options;
}

TMetricsOptions TMetricsCommandLine::Parse(int argc, const char* const* argv)
{
    // Throws CLI::ParseError, including for --help and --version, before any member below is used.
    app_->parse(argc, argv);
    // Copied, so that the parser's members keep what CLI11 stored.
    TMetricsOptions options = options_;
    if (!filesFrom_.empty())
        AppendListedFiles(options.Files);
    // Tested before the required-FILE check, so an empty list gets a message about --files-from
    // rather than a missing FILE.
    if (options.Files.empty() && !filesFrom_.empty() && study_.empty())
        throw CLI::ValidationError("--files-from", "the list names no file and no FILE is given");
    if (options.Files.empty() && study_.empty())
        throw CLI::RequiredError("FILE");
    // Runs before CheckFigure, which reads options.Labels and LabelNames after TStudy::Resolve has
    // had the options.
    ResolveStudy(options);
    CheckFigure(options);
    // Over the whole list, so no shard writes over another shard's input.
    CheckDestinations(options, filesFrom_, study_);
    // The shard is cut after CheckDestinations, so every output is checked against the inputs of
    // all shards.
    if (!shard_.empty()) {
        const TFileList::TShard shard = TFileList::TShard::Parse(shard_);
        const auto [first, last] = TFileList::ShardRange(options.Files.size(), shard);
        // Example: 10 files and --shard 2/3 keep positions 3 to 5.
        options.KeepFiles(first, last);
        // Only shard 1 writes the table header, so concatenating the shards' tables in order gives
        // one table.
        options.Header = shard.Index == 1;
    }
    if (resolutionOption_->count() > 0)
        options.Resolution = resolution_;
    if (!smooth_.empty())
        options.Smoothing = TMetricsOptions::TSmoothing::Parse(smooth_);
    if (!plotSize_.empty())
        std::tie(options.PlotWidthMm, options.PlotHeightMm) = ParsePlotSize(plotSize_).value();
    options.SetAxis(axis_);
    options.Value = TMetricsOptions::ParseValue(value_);
    if (!quantiles_.empty())
        options.Quantiles = TMetricsOptions::ParseQuantiles(quantiles_);
    // Any value other than tsv and jsonl, after the IsMember transform only csv, gives CSV.
    options.Format = format_ == "tsv"     ? TMetricsOptions::TFormat::Tsv
                     : format_ == "jsonl" ? TMetricsOptions::TFormat::Jsonl
                                          : TMetricsOptions::TFormat::Csv;
    return options;
}

void TMetricsCommandLine::ResolveStudy(TMetricsOptions& options) const
{
    TStudyInputs inputs;
    // The files are moved into the study inputs. TStudy::Resolve receives the options to fill in
    // again.
    inputs.Files = std::move(options.Files);
    inputs.LabelTemplate = labelTemplate_;
    inputs.BaselineScenario = baselineScenario_;
    if (!study_.empty()) {
        try {
            inputs.Study = TStudyFile::Read(study_);
        } catch (const std::invalid_argument& error) {
            // The study file's parse errors name the option at fault.
            throw CLI::ValidationError("--study", error.what());
        }
    }
    try {
        TStudy::Resolve(std::move(inputs), options);
    } catch (const std::invalid_argument& error) {
        // The message names the template, study row or scenario at fault.
        throw CLI::ValidationError(error.what());
    }
    // Compared after resolution, when the study's baselines are known.
    if (!options.Compare.empty() && !options.Baselines.empty())
        throw CLI::ValidationError("--compare", "a study's own baselines (a baseline column or --baseline-scenario) "
                                                "and --compare exclude each other");
}

void TMetricsCommandLine::CheckFigure(TMetricsOptions& options) const
{
    if (!panels_.empty()) {
        // --panels without --plot is refused rather than ignored.
        if (options.Plot.empty())
            throw CLI::ValidationError("--panels", "chooses the panels of --plot, which is not given");
        options.PlotPanels = TPanelNames::Parse(panels_);
    }
    options.BaselineScenario = baselineScenario_;
    // Checked on the default panels too. With --plot the test applies only when the panels name
    // diff.
    const bool diff = std::find(options.PlotPanels.begin(), options.PlotPanels.end(), "diff") != options.PlotPanels.end();
    if (diff && baselineScenario_.empty())
        throw CLI::ValidationError("--panels", "panel diff needs --baseline-scenario");
    // Only a figure with a scenario label is limited by the number of scenarios.
    const std::optional<std::size_t> scenario = TTableSummaries::GroupLabel(options.LabelNames);
    if (options.Plot.empty() || !scenario)
        return;
    std::vector<std::string> scenarios;
    // Distinct scenarios in order of first appearance. A label row too short to hold the scenario
    // column is skipped.
    for (const std::vector<std::string>& labels : options.Labels)
        if (*scenario < labels.size() &&
            std::find(scenarios.begin(), scenarios.end(), labels[*scenario]) == scenarios.end())
            scenarios.push_back(labels[*scenario]);
    // Each scenario needs its own colour, and the style has kMaxSingleLines of them.
    if (scenarios.size() > TPlotStyle::kMaxSingleLines)
        throw CLI::ValidationError("--plot", "the figure draws at most " + std::to_string(TPlotStyle::kMaxSingleLines) +
                                                 " scenarios (a colour each), the files have " +
                                                 std::to_string(scenarios.size()) +
                                                 ": choose the scenarios with --study or --label");
}

void TMetricsCommandLine::AppendListedFiles(std::vector<std::string>& files) const
{
    const bool fromStandardInput = filesFrom_ == "-";
    const std::string listName = fromStandardInput ? "standard input" : "\"" + filesFrom_ + "\"";
    std::ifstream file;
    if (!fromStandardInput) {
        // Binary mode keeps each carriage return for TFileList::Read, which drops one at the end
        // of a line.
        file.open(filesFrom_, std::ios::binary);
        // errno describes why the open failed.
        if (!file)
            throw CLI::ValidationError("--files-from", "cannot read " + listName + ": " + std::strerror(errno));
    }
    // A long list reads far faster from a std::cin that is not kept in step
    // with C's stdin; asked for only here, because it gives every standard
    // stream a buffer of its own, 120 kB of memory a run without a list
    // on standard input would touch for nothing.
    if (fromStandardInput)
        std::ios::sync_with_stdio(false);
    std::istream& in = fromStandardInput ? std::cin : file;
    std::vector<std::string> listed;
    try {
        listed = TFileList::Read(in);
    } catch (const std::invalid_argument& error) {
        // TFileList's reason ("line N ...") follows the list's name.
        throw CLI::ValidationError("--files-from", listName + ", " + error.what());
    }
    // Read stops at a read error and leaves the stream bad. The rest of the list is then not
    // trusted.
    if (in.bad())
        throw CLI::ValidationError("--files-from", "cannot read " + listName + ": " + std::strerror(errno));
    // When no FILE is given, the read list becomes the file list directly.
    if (files.empty())
        files = std::move(listed); // no second vector of a long list
    else
        files.insert(files.end(), std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
    // Standard input holds the list, so no model can come from there.
    if (fromStandardInput && std::find(files.begin(), files.end(), "-") != files.end())
        throw CLI::ValidationError("--files-from", "the list is read from standard input, so no file can be -");
}

} // namespace quorvel
