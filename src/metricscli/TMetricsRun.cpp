#include "metricscli/TMetricsRun.h"

#include "analysis/TCentroidTools.h"
#include "metrics/TFileAnalysis.h"
#include "metrics/TFileBaselines.h"
#include "metrics/TMetricsMessages.h"
#include "metricscli/TMetricsPlot.h"
#include "metrics/TOrderedParallel.h"
#include "metricscli/TOutputFile.h"
#include "metrics/TRangeMetrics.h"
#include "metrics/TTableWriter.h"
#include "mp/TMessageText.h"
#include "summary/TModelSummary.h"
#include "summary/TStudySummary.h"
#include "summary/TTableSummaries.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quorvel {

namespace {

struct TFileResult {
    bool Failed = false;
    std::string Reason;
    // The rows as text, formatted by the job.
    std::string Rows;
    TModelMetrics Metrics; // only its warnings once the rows are text,
                           // unless the scenario summary still needs them
    // The model's row of --model-summary.
    std::vector<double> ModelSummary;
    TPlotSeries Series;
    // A long model: its prepared patches, measured block by block when its
    // turn to be written comes, so that its table is never held whole (it
    // can be many times the size of the populations).
    std::unique_ptr<TPatches> Patches;
    std::size_t BlockYears = 0;
    const TBaseline* Baseline = nullptr; // owned by the run's TFileBaselines
};

// Empties a result and frees what it held. Assigning a fresh result would
// not do: a string moved from an empty one keeps its buffer.
void Release(TFileResult& result)
{
    const TFileResult spent = std::exchange(result, TFileResult());
}

// Models of at most this many table cells are measured and formatted by
// their job, in parallel; longer ones in blocks of about this many cells
// when written.
constexpr std::size_t kCellsPerBlock = std::size_t{1} << 20;

// The years of a block for a model of `patches` patches: the block's table
// and the copy of its populations each stay within kCellsPerBlock values.
// Zero when the model is better measured whole: its table fits a block, or
// is smaller than its populations, which are held anyway.
std::size_t BlockYears(const TPatches& patches, std::size_t columns)
{
    const std::size_t years = TCentroidTools::MakeYearList(patches).size();
    std::size_t values = 0;
    for (const auto& [name, patch] : patches.GetPatchMap())
        values += patch->GetNumYears();
    const std::size_t cells = years * columns;
    if (cells <= kCellsPerBlock || cells <= values)
        return 0;
    const std::size_t width = std::max<std::size_t>({columns, patches.GetPatchMap().size(), 1});
    return std::max<std::size_t>(1, kCellsPerBlock / width);
}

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
    std::unique_ptr<TOutputFile> modelSummaryFile, summaryFile;
    if (!options.ModelSummary.empty())
        modelSummaryFile = std::make_unique<TOutputFile>(options.ModelSummary, "the model summary");
    if (!options.Summary.empty())
        summaryFile = std::make_unique<TOutputFile>(options.Summary, "the summary");

    // Failed files as a table of their own: file,reason rows.
    std::unique_ptr<TOutputFile> failureTable;
    if (!options.Failures.empty()) {
        failureTable = std::make_unique<TOutputFile>(options.Failures, "the failures");
        if (options.Header)
            failureTable->Write("file,reason\n");
    }

    std::optional<TModelMetrics> baselineMetrics;
    const TFileBaselines baselines = TFileBaselines::Load(options, {}, plot ? &baselineMetrics : nullptr);

    const std::vector<std::string> columnNames = TRangeMetrics::ColumnNames(options, baselines.Any());
    const TTableWriter writer(options.Format, columnNames, options.LabelNames);
    if (options.Header)
        table.Write(writer.Header());
    static const std::vector<std::string> noLabels;
    auto labelsOf = [&](std::size_t i) -> const std::vector<std::string>& {
        return options.Labels.empty() ? noLabels : options.Labels[i];
    };

    // The summaries: a row per model, measured by its job and written to
    // its file as the table's rows are, and the values of every model kept
    // for the scenario summary, written after the table.
    std::optional<TModelSummary> modelSummary;
    std::optional<TStudySummary> studySummary;
    TSummaryTable modelRows; // its columns only
    const std::optional<std::size_t> groupLabel = TTableSummaries::GroupLabel(options.LabelNames);
    if (modelSummaryFile) {
        modelSummary.emplace(columnNames);
        modelRows.TextNames = TTableSummaries::ModelTextNames(options.LabelNames);
        modelRows.NumberNames = modelSummary->Names();
        modelSummaryFile->Write(modelRows.Header(options.Format));
    }
    if (summaryFile)
        studySummary.emplace(columnNames);
    auto columnSpans = [](const TModelMetrics& metrics) {
        TModelSummary::TColumns spans;
        spans.reserve(metrics.Columns.size());
        for (const auto& column : metrics.Columns)
            spans.emplace_back(column);
        return spans;
    };
    // A model's scenario: the summary and the figure group by it.
    auto groupOf = [&](std::size_t i) -> std::string_view {
        const std::vector<std::string>& labels = labelsOf(i);
        return groupLabel && *groupLabel < labels.size() ? std::string_view(labels[*groupLabel]) : "";
    };
    auto startStudyModel = [&](std::size_t i) { studySummary->StartModel(groupOf(i)); };
    auto addModelRow = [&](std::size_t i, const std::vector<double>& values) {
        std::vector<std::string> text{options.Files[i]};
        const std::vector<std::string>& labels = labelsOf(i);
        text.insert(text.end(), labels.begin(), labels.end());
        text.resize(1 + options.LabelNames.size());
        std::string row;
        modelRows.AppendRow(options.Format, text, values.data(), row);
        modelSummaryFile->Write(row);
    };

    const std::size_t total = options.Files.size();
    // One file runs on this thread: no need to ask how many cores there are.
    const unsigned jobs = total <= 1 ? 1 : EffectiveJobs(options.Jobs);
    // A result waits in its slot only until it is written, so the run holds
    // a few results per job however many files it is given.
    std::vector<TFileResult> results(TOrderedParallel::Slots(total, jobs));
    std::vector<TPlotSeries> figureSeries;
    // The figure groups the models by their scenario label.
    auto plotSeries = [&](std::size_t i, const TModelMetrics& metrics) {
        TPlotSeries series = TMetricsPlot::MakeSeries(options.Files[i], metrics, options);
        series.Group = groupOf(i);
        return series;
    };
    std::size_t failures = 0;

    const std::size_t columnCount = columnNames.size();
    if (studySummary)
        studySummary->SetThreads(jobs);
    auto work = [&](std::size_t i) {
        const std::string& file = options.Files[i];
        TFileResult& result = results[i % results.size()];
        try {
            auto patches = TFileAnalysis::LoadFile(i, options);
            result.Baseline = baselines.For(options, i);
            result.BlockYears = BlockYears(*patches, columnCount);
            if (result.BlockYears > 0) {
                result.Patches = std::move(patches);
                return;
            }
            result.Metrics = TRangeMetrics::Compute(*patches, options, result.Baseline);
            TFileBaselines::AddEmptyColumns(result.Metrics, columnCount);
            patches.reset();
            if (plot)
                result.Series = plotSeries(i, result.Metrics);
            result.Rows = writer.Rows(file, result.Metrics, labelsOf(i));
            if (modelSummary) {
                TModelSummary summary = *modelSummary;
                summary.Add(result.Metrics.Years, columnSpans(result.Metrics));
                result.ModelSummary = summary.Values();
            }
            // The warnings are still to be given.
            if (!studySummary) {
                result.Metrics.Columns = {};
                result.Metrics.Years = {};
            }
        } catch (const std::exception& error) {
            Release(result);
            result.Failed = true;
            result.Reason = TFileAnalysis::Reason(error);
        }
    };
    auto fail = [&](std::size_t i, const std::string& reason) {
        ++failures;
        if (failureTable) {
            std::string row;
            TTableWriter::AppendField(TMetricsOptions::TFormat::Csv, row, options.Files[i]);
            row += ',';
            TTableWriter::AppendField(TMetricsOptions::TFormat::Csv, row, reason);
            row += '\n';
            failureTable->Write(row);
        }
        if (options.Strict) {
            // The first failure ends the run; the table is not committed.
            if (failureTable)
                failureTable->Commit();
            throw std::runtime_error(TMetricsMessages::FileMessage(options.Files[i], reason));
        }
        if (callbacks.FileFailed)
            callbacks.FileFailed(options.Files[i], reason);
    };
    auto warn = [&](std::size_t i, const std::vector<std::string>& warnings) {
        if (callbacks.FileWarning)
            for (const std::string& warning : warnings)
                callbacks.FileWarning(options.Files[i], warning);
    };
    auto write = [&](std::string_view text) { table.Write(text); };
    // A long model's rows go out block by block. A model the measures refuse
    // (a burn-in outside its years, ...) is refused before its first block,
    // so it fails as a whole like any other file, and so does one that
    // memory does not suffice for from the start.
    auto emitLong = [&](std::size_t i, TFileResult& result) {
        const std::string& file = options.Files[i];
        bool started = false;
        TPlotSeries series;
        std::optional<TModelSummary> summary = modelSummary;
        if (studySummary)
            startStudyModel(i);
        try {
            TRangeMetrics::ComputeInBlocks(*result.Patches, options, result.Baseline, result.BlockYears,
                                           [&](TModelMetrics& block) {
                                               TFileBaselines::AddEmptyColumns(block, columnCount);
                                               if (!started)
                                                   warn(i, block.Warnings);
                                               started = true;
                                               writer.WriteRows(file, block, write, labelsOf(i));
                                               if (summary || studySummary) {
                                                   const auto spans = columnSpans(block);
                                                   if (summary)
                                                       summary->Add(block.Years, spans);
                                                   if (studySummary)
                                                       studySummary->Add(block.Years, spans);
                                               }
                                               if (!plot)
                                                   return;
                                               if (series.Years.empty())
                                                   series = plotSeries(i, block);
                                               else
                                                   TMetricsPlot::AppendYears(series, block, options);
                                           });
        } catch (const std::exception& error) {
            // Rows already written cannot be taken back: the run ends.
            if (started)
                throw;
            fail(i, TFileAnalysis::Reason(error));
            return;
        }
        if (summary)
            addModelRow(i, summary->Values());
        if (plot)
            figureSeries.push_back(std::move(series));
    };
    auto emit = [&](std::size_t i) {
        TFileResult& result = results[i % results.size()];
        if (result.Failed) {
            fail(i, result.Reason);
        } else if (result.Patches) {
            emitLong(i, result);
        } else {
            warn(i, result.Metrics.Warnings);
            write(result.Rows);
            if (modelSummary)
                addModelRow(i, result.ModelSummary);
            if (studySummary) {
                startStudyModel(i);
                studySummary->Add(result.Metrics.Years, columnSpans(result.Metrics));
            }
            if (plot)
                figureSeries.push_back(std::move(result.Series));
        }
        Release(result); // the rows are written
    };
    auto progress = [&](std::size_t finished) {
        if (callbacks.Progress)
            callbacks.Progress(finished, total);
    };
    TOrderedParallel::Run(total, jobs, work, emit, progress, callbacks.FewerJobs);

    // The table is committed before the figure is drawn: a figure that
    // fails (memory, threads, a crash in the drawing libraries, which run
    // in a process of their own) cannot cost it.
    // The summaries after the table, each complete or not written.
    auto commitTables = [&] {
        table.Commit();
        if (failureTable)
            failureTable->Commit();
        if (modelSummaryFile)
            modelSummaryFile->Commit();
    };
    if (summaryFile) {
        // Committing waits on the disk (fsync) while the scenario summary's
        // rows need only the processors: the two overlap, and its file is
        // committed last.
        std::exception_ptr commitFailure, summaryFailure;
        {
            std::jthread committing;
            try {
                committing = std::jthread([&] {
                    try {
                        commitTables();
                    } catch (...) {
                        commitFailure = std::current_exception();
                    }
                });
            } catch (const std::system_error&) {
                commitTables();
            }
            try {
                studySummary->Write(groupLabel ? TTableSummaries::kGroupLabel : "", options.Format,
                                    [&](std::string_view text) { summaryFile->Write(text); });
            } catch (...) {
                summaryFailure = std::current_exception();
            }
        }
        if (commitFailure)
            std::rethrow_exception(commitFailure);
        if (callbacks.TableCommitted)
            callbacks.TableCommitted(failures);
        if (summaryFailure)
            std::rethrow_exception(summaryFailure);
        summaryFile->Commit();
    } else {
        commitTables();
        if (callbacks.TableCommitted)
            callbacks.TableCommitted(failures);
    }
    if (plot) {
        std::optional<TPlotSeries> baselineSeries;
        if (baselineMetrics)
            baselineSeries = TMetricsPlot::MakeSeries(options.Compare, *baselineMetrics, options);
        const TMetricsPlot::TFigureFile drawn =
            TMetricsPlot::Render(std::move(figureSeries), std::move(baselineSeries), options);
        if (callbacks.FileWarning)
            for (const std::string& warning : drawn.Warnings)
                callbacks.FileWarning(options.Plot, warning);
        figure->Write(drawn.Bytes);
        figure->Commit();
    }
    return failures;
}

} // namespace quorvel
