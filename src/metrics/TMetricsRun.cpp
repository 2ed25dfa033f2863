#include "metrics/TMetricsRun.h"

#include "analysis/TCentroidTools.h"
#include "metrics/TMetricsPlot.h"
#include "metrics/TFileAnalysis.h"
#include "metrics/TOrderedParallel.h"
#include "metrics/TOutputFile.h"
#include "metrics/TRangeMetrics.h"
#include "metrics/TTableWriter.h"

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
    std::string Text; // the rows, or the reason of the failure
    std::vector<std::string> Warnings;
    TPlotSeries Series;
};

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

    const TTableWriter writer(options.Format, TRangeMetrics::ColumnNames(baseline != nullptr));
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
            TModelMetrics metrics = TFileAnalysis::Analyse(file, options, baseline.get());
            result.Text = writer.Rows(file, metrics);
            result.Warnings = std::move(metrics.Warnings);
            if (plot)
                result.Series = TMetricsPlot::MakeSeries(file, metrics);
        } catch (const std::exception& error) {
            result.Failed = true;
            result.Text = TFileAnalysis::Reason(error);
        }
    };
    auto emit = [&](std::size_t i) {
        TFileResult& result = results[i];
        if (result.Failed) {
            ++failures;
            if (callbacks.FileFailed)
                callbacks.FileFailed(options.Files[i], result.Text);
        } else {
            if (callbacks.FileWarning)
                for (const std::string& warning : result.Warnings)
                    callbacks.FileWarning(options.Files[i], warning);
            table.Write(result.Text);
            if (plot)
                series.push_back(std::move(result.Series));
        }
        result = TFileResult(); // the rows are written: free them
    };
    auto progress = [&](std::size_t finished) {
        if (callbacks.Progress)
            callbacks.Progress(finished, total);
    };
    TOrderedParallel::Run(total, EffectiveJobs(options.Jobs), work, emit, progress);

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
