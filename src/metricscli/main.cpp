// quorvel-metrics: every range metric of many MP files as one tidy table.
//
// Exit status: 0 when every file was analysed, 1 when a file failed or the
// run could not go on, 2 for a usage error (CLI11's message).

#include "metricscli/TMetricsCommandLine.h"
#include "metrics/TMetricsMessages.h"
#include "metricscli/TMetricsRun.h"
#include "process/TProcessGuards.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <variant>

int main(int argc, char** argv)
try {
    using namespace quorvel;
    // Before any file is opened. A closed pipe or a file size limit is then
    // a write error that names the file, and a signal that ends the run
    // leaves no temporary file (TOutputFile).
    TProcessGuards::OccupyStandardDescriptors();
    TProcessGuards::ReportWriteErrorsInsteadOfSignals();
    auto read = TMetricsCommandLine::Read(argc, argv);
    if (const int* status = std::get_if<int>(&read))
        return *status;
    const TMetricsOptions options = std::move(std::get<TMetricsOptions>(read));

    // The progress line is for a person watching; logs stay clean.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    bool progressShown = false;
    auto clearProgress = [&] {
        if (progressShown)
            std::fputs("\r\033[K", stderr);
        progressShown = false;
    };
    // Failures and warnings alike: one line naming the file.
    auto fileLine = [&](const std::string& file, const std::string& text) {
        clearProgress();
        std::fputs(TMetricsMessages::FileLine(file, text).c_str(), stderr);
    };
    TMetricsRun::TCallbacks callbacks;
    callbacks.FewerJobs = [&](unsigned started, unsigned wanted, const std::string& reason) {
        clearProgress();
        std::fprintf(stderr, "quorvel-metrics: %u of %u jobs could be started (%s); going on with %u\n", started,
                     wanted, reason.c_str(), started);
    };
    callbacks.FileFailed = fileLine;
    callbacks.FileWarning = fileLine;
    if (terminal) {
        callbacks.Progress = [&](std::size_t finished, std::size_t total) {
            std::fprintf(stderr, "\r\033[Kquorvel-metrics: %zu of %zu files", finished, total);
            progressShown = true;
        };
    }
    // Files that failed are said even when the figure, drawn after the
    // table, fails too.
    std::size_t failures = 0;
    callbacks.TableCommitted = [&](std::size_t failed) { failures = failed; };
    auto reportFailures = [&] {
        if (failures > 0)
            std::fprintf(stderr, "quorvel-metrics: %zu of %zu files failed\n", failures, options.Files.size());
    };
    try {
        failures = TMetricsRun::Execute(options, callbacks);
        clearProgress();
        reportFailures();
        return failures > 0 ? 1 : 0;
    } catch (const std::bad_alloc&) {
        clearProgress();
        std::fputs("quorvel-metrics: out of memory\n", stderr);
    } catch (const std::exception& error) {
        clearProgress();
        std::fprintf(stderr, "quorvel-metrics: %s\n", error.what());
    }
    reportFailures();
    return 1;
} catch (const std::bad_alloc&) {
    // Setting up the options already needs memory.
    std::fputs("quorvel-metrics: out of memory\n", stderr);
    return 1;
}
