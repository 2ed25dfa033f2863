#pragma once

#include "metrics/TMetricsOptions.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// Kept out of this header: CLI11's header defines objects that every source
// file including it builds at start.
namespace CLI {
class App;
class Option;
} // namespace CLI

namespace quorvel {

// The command line of quorvel-metrics, described and checked by CLI11.
// Parse throws CLI::ParseError: CLI::CallForHelp and CLI::CallForVersion
// (exit code 0) for --help and --version, another error for a usage
// mistake; GetApp().exit(error) prints what CLI11 prints for it.
class TMetricsCommandLine {
public:
    TMetricsCommandLine();
    ~TMetricsCommandLine();
    TMetricsCommandLine(const TMetricsCommandLine&) = delete;
    TMetricsCommandLine& operator=(const TMetricsCommandLine&) = delete;

    // The options, or the status to end the program with after --help or
    // --version (0) or a usage error (kUsageStatus), CLI11's text printed.
    static std::variant<TMetricsOptions, int> Read(int argc, const char* const* argv);
    TMetricsOptions Parse(int argc, const char* const* argv);
    // The options of a command line that names only model files (no
    // argument empty or starting with '-'), as Parse would give them, without
    // describing the whole command line to CLI11 first: that costs about as
    // much CPU as analysing a small model, and most runs, one per model on
    // a cluster, name files and nothing else. Nothing for any other line.
    static std::optional<TMetricsOptions> ParsePlainFiles(int argc, const char* const* argv);
    CLI::App& GetApp() { return *app_; }

    static constexpr int kUsageStatus = 2;

private:
    // The paths --files-from names, appended to files; a CLI::ValidationError
    // when the list cannot be read or would share standard input.
    void AppendListedFiles(std::vector<std::string>& files) const;
    // Folders, labels, the study and its baselines into options.Files and
    // what belongs to each file (TStudy); a CLI::ValidationError for a bad
    // template, study or baseline scenario.
    void ResolveStudy(TMetricsOptions& options) const;
    // The figure's panels and baseline scenario into options; a
    // CLI::ValidationError for panels without --plot, diff without a
    // baseline scenario, and more scenarios than the figure has colours.
    void CheckFigure(TMetricsOptions& options) const;

    std::unique_ptr<CLI::App> app_;
    TMetricsOptions options_;
    std::string smooth_;
    std::string axis_ = "x";
    std::string value_ = "mean";
    std::string quantiles_;
    std::string format_ = "csv";
    std::string filesFrom_;
    std::string shard_;
    std::string plotSize_;
    std::string panels_;
    std::string labelTemplate_;
    std::string study_;
    std::string baselineScenario_;
    double resolution_ = 0.0;
    CLI::Option* resolutionOption_ = nullptr;
};

} // namespace quorvel
