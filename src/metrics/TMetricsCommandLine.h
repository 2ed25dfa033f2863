#pragma once

#include "metrics/TMetricsOptions.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// The command line of quorvel-metrics, described and checked by CLI11.
// Parse throws CLI::ParseError: CLI::CallForHelp and CLI::CallForVersion
// (exit code 0) for --help and --version, another error for a usage
// mistake; GetApp().exit(error) prints what CLI11 prints for it.
class TMetricsCommandLine {
public:
    TMetricsCommandLine();
    TMetricsCommandLine(const TMetricsCommandLine&) = delete;
    TMetricsCommandLine& operator=(const TMetricsCommandLine&) = delete;

    TMetricsOptions Parse(int argc, const char* const* argv);
    // The options of a command line that names only model files (no
    // argument empty or starting with '-'), as Parse would give them, without
    // describing the whole command line to CLI11 first: that costs about as
    // much CPU as analysing a small model, and most runs, one per model on
    // a cluster, name files and nothing else. Nothing for any other line.
    static std::optional<TMetricsOptions> ParsePlainFiles(int argc, const char* const* argv);
    CLI::App& GetApp() { return app_; }

    static constexpr int kUsageStatus = 2;

private:
    // The paths --files-from names, appended to files; a CLI::ValidationError
    // when the list cannot be read or would share standard input.
    void AppendListedFiles(std::vector<std::string>& files) const;

    CLI::App app_;
    TMetricsOptions options_;
    std::string smooth_;
    std::string axis_ = "x";
    std::string quantiles_;
    std::string format_ = "csv";
    std::string filesFrom_;
    std::string shard_;
    std::string plotSize_;
    double resolution_ = 0.0;
    CLI::Option* resolutionOption_ = nullptr;
};

} // namespace quorvel
