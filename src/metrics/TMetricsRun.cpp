#include "metrics/TMetricsRun.h"

#include "analysis/TCentroidTools.h"
#include "metrics/TMetricsPlot.h"
#include "metrics/TModelLoader.h"
#include "metrics/TOrderedParallel.h"
#include "metrics/TRangeMetrics.h"
#include "metrics/TTableWriter.h"
#include "mp/TMessageText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quorvel {

namespace {

struct TFileResult {
    bool Failed = false;
    std::string Reason;
    // The rows as text, formatted by the job; or, for a long model, as
    // numbers, formatted piece by piece when written: its text is several
    // times their size.
    std::string Rows;
    TModelMetrics Metrics;
    TPlotSeries Series;
};

// Models of at most this many table cells are formatted by their job, in
// parallel; longer ones when their turn to be written comes.
constexpr std::size_t kCellsFormattedByJob = std::size_t{1} << 20;

std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

} // namespace

unsigned TMetricsRun::EffectiveJobs(unsigned requested)
{
    if (requested > 0)
        return requested;
    return std::max(1u, std::thread::hardware_concurrency());
}

std::size_t TMetricsRun::Execute(const TMetricsOptions& options, std::ostream& standardOutput,
                                 const TCallbacks& callbacks)
{
    std::ofstream outputFile;
    std::string outputName = "standard output";
    if (!options.Output.empty()) {
        outputFile.open(options.Output, std::ios::binary | std::ios::trunc);
        if (!outputFile)
            throw std::runtime_error("cannot write the table to \"" + options.Output + "\": " +
                                     std::strerror(errno));
        outputName = "\"" + options.Output + "\"";
    }
    std::ostream& out = options.Output.empty() ? standardOutput : outputFile;
    auto write = [&](std::string_view text) {
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out)
            throw std::runtime_error("cannot write the table to " + outputName);
    };

    std::unique_ptr<TCentroids> baseline;
    if (!options.Compare.empty()) {
        try {
            const auto patches = TRangeMetrics::Prepare(TModelLoader::Load(options.Compare, options.StartYear), options);
            baseline = TCentroidTools::WeightedMeans(*patches);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& error) {
            throw std::runtime_error("baseline " + TMessageText::Escape(options.Compare) + ": " +
                                     OneLine(error.what()));
        }
    }

    const TTableWriter writer(options.Format, TRangeMetrics::ColumnNames(baseline != nullptr));
    write(writer.Header());

    const bool plot = !options.Plot.empty();
    const std::size_t total = options.Files.size();
    std::vector<TFileResult> results(total);
    std::vector<TPlotSeries> series;
    std::size_t failures = 0;

    auto work = [&](std::size_t i) {
        const std::string& file = options.Files[i];
        TFileResult& result = results[i];
        try {
            auto patches = TRangeMetrics::Prepare(TModelLoader::Load(file, options.StartYear), options);
            result.Metrics = TRangeMetrics::Compute(*patches, options, baseline.get());
            patches.reset();
            if (plot)
                result.Series = TMetricsPlot::MakeSeries(file, result.Metrics);
            if (result.Metrics.Years.size() * result.Metrics.Columns.size() <= kCellsFormattedByJob) {
                result.Rows = writer.Rows(file, result.Metrics);
                result.Metrics = TModelMetrics();
            }
        } catch (const std::bad_alloc&) {
            result = TFileResult();
            result.Failed = true;
            result.Reason = "out of memory";
        } catch (const std::exception& error) {
            result = TFileResult();
            result.Failed = true;
            result.Reason = OneLine(error.what());
        }
    };
    auto emit = [&](std::size_t i) {
        TFileResult& result = results[i];
        if (result.Failed) {
            ++failures;
            if (callbacks.FileFailed)
                callbacks.FileFailed(options.Files[i], result.Reason);
        } else {
            if (!result.Rows.empty())
                write(result.Rows);
            else
                writer.WriteRows(options.Files[i], result.Metrics, write);
            if (plot)
                series.push_back(std::move(result.Series));
        }
        result = TFileResult(); // the rows are written: free them
    };
    auto progress = [&](std::size_t finished) {
        if (callbacks.Progress)
            callbacks.Progress(finished, total);
    };
    TOrderedParallel::Run(total, EffectiveJobs(options.Jobs), work, emit, progress, callbacks.FewerJobs);

    out.flush();
    if (!out)
        throw std::runtime_error("cannot write the table to " + outputName);
    if (plot)
        TMetricsPlot::Write(options.Plot, series, options.Smoothing.ToString());
    return failures;
}

} // namespace quorvel
