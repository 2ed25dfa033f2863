#include "metrics/TMetricsRun.h"

#include "analysis/TCentroidTools.h"
#include "metrics/TMetricsPlot.h"
#include "metrics/TFileAnalysis.h"
#include "metrics/TOrderedParallel.h"
#include "metrics/TOutputFile.h"
#include "metrics/TRangeMetrics.h"
#include "metrics/TTableWriter.h"
#include "mp/TMessageText.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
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

} // namespace

unsigned TMetricsRun::EffectiveJobs(unsigned requested)
{
    if (requested > 0)
        return requested;
    return std::max(1u, std::thread::hardware_concurrency());
}

std::size_t TMetricsRun::Execute(const TMetricsOptions& options, const TCallbacks& callbacks)
{
    // Both destinations are opened first: a folder that is missing or not
    // writable ends the run before any work.
    TOutputFile table(options.Output, "the table");
    const bool plot = !options.Plot.empty();
    std::unique_ptr<TOutputFile> figure;
    if (plot)
        figure = std::make_unique<TOutputFile>(options.Plot, "the figure");

    std::unique_ptr<TBaseline> baseline;
    std::optional<TModelMetrics> baselineMetrics;
    if (!options.Compare.empty())
        baseline = TFileAnalysis::LoadBaseline(options, {}, plot ? &baselineMetrics : nullptr);

    const TTableWriter writer(options.Format, TRangeMetrics::ColumnNames(options, baseline != nullptr));
    if (options.Header)
        table.Write(writer.Header());

    const std::size_t total = options.Files.size();
    std::vector<TFileResult> results(total);
    std::vector<TPlotSeries> series;
    std::size_t failures = 0;

    auto work = [&](std::size_t i) {
        const std::string& file = options.Files[i];
        TFileResult& result = results[i];
        try {
            result.Metrics = TFileAnalysis::Analyse(file, options, baseline.get());
            if (plot)
                result.Series = TMetricsPlot::MakeSeries(file, result.Metrics);
            if (result.Metrics.Years.size() * result.Metrics.Columns.size() <= kCellsFormattedByJob) {
                result.Rows = writer.Rows(file, result.Metrics);
                // The warnings are still to be given.
                result.Metrics.Columns = {};
                result.Metrics.Years = {};
            }
        } catch (const std::exception& error) {
            result = TFileResult();
            result.Failed = true;
            result.Reason = TFileAnalysis::Reason(error);
        }
    };
    auto emit = [&](std::size_t i) {
        TFileResult& result = results[i];
        if (result.Failed) {
            ++failures;
            if (callbacks.FileFailed)
                callbacks.FileFailed(options.Files[i], result.Reason);
        } else {
            if (callbacks.FileWarning)
                for (const std::string& warning : result.Metrics.Warnings)
                    callbacks.FileWarning(options.Files[i], warning);
            auto write = [&](std::string_view text) { table.Write(text); };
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

    // Both complete before either replaces its target.
    if (plot) {
        std::optional<TPlotSeries> baselineSeries;
        if (baselineMetrics)
            baselineSeries = TMetricsPlot::MakeSeries(options.Compare, *baselineMetrics);
        const TMetricsPlot::TFigureFile drawn =
            TMetricsPlot::Render(std::move(series), std::move(baselineSeries), options);
        if (!drawn.Warning.empty() && callbacks.FileWarning)
            callbacks.FileWarning(options.Plot, drawn.Warning);
        figure->Write(drawn.Bytes);
    }
    table.Commit();
    if (plot)
        figure->Commit();
    return failures;
}

} // namespace quorvel
