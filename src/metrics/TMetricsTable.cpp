#include "metrics/TMetricsTable.h"

#include "metrics/TFileAnalysis.h"
#include "metrics/TFileBaselines.h"
#include "metrics/TMetricsMessages.h"
#include "metrics/TOrderedParallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace quorvel {

namespace {

using TClock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// Thrown through the reader to stop it. Deliberately no std::exception, so
// that the handlers that turn a file's errors into a failure let it pass.
struct TStop {};
// Thrown by emit to end a strict run at its first failure.
struct TStrictStop {};

struct TOutcome {
    bool Failed = false;
    std::string Reason;
    TModelMetrics Metrics;
};

// Makes room in a column for `needed` values. Instead of doubling, it is
// sized for the whole run as projected from the rows per file so far: files
// of equal length (the usual study) fill it with one allocation, where
// doubling would copy it again and again and leave the freed copies behind
// in the heap, half as much memory again as the table. Should the
// projection be refused, the vector grows as usual.
template <typename T>
void MakeRoom(std::vector<T>& column, std::size_t needed, std::size_t projected)
{
    if (needed <= column.capacity())
        return;
    // At least half as much again: files of growing lengths would otherwise
    // pass the projection by a little at every file, and copy it each time.
    const std::size_t grown = std::max(needed, column.capacity() + column.capacity() / 2);
    try {
        column.reserve(std::max(grown, projected));
    } catch (const std::bad_alloc&) {
        column.reserve(grown);
    } catch (const std::length_error&) {
        column.reserve(grown);
    }
}

// Appends a file's outcome to the table and frees what it held.
void Append(TMetricsTable::TTable& table, std::size_t index, const TMetricsOptions& options, TOutcome& outcome)
{
    const std::string& file = options.Files[index];
    TOutcome spent = std::exchange(outcome, TOutcome());
    if (spent.Failed) {
        table.Failures.push_back({index, file, std::move(spent.Reason)});
        return;
    }
    TModelMetrics& metrics = spent.Metrics;
    table.Files.push_back({index, metrics.Years.size(), std::move(metrics.Warnings)});
    // The files are appended in order, so index + 1 have been seen.
    const std::size_t needed = table.Years.size() + metrics.Years.size();
    const std::size_t projected = needed / (index + 1) * options.Files.size() + needed % (index + 1);
    MakeRoom(table.Years, needed, projected);
    table.Years.insert(table.Years.end(), metrics.Years.begin(), metrics.Years.end());
    for (std::size_t c = 0; c < table.Columns.size(); ++c) {
        MakeRoom(table.Columns[c], needed, projected);
        table.Columns[c].insert(table.Columns[c].end(), metrics.Columns[c].begin(), metrics.Columns[c].end());
    }
}

} // namespace

std::string TMetricsTable::TFailure::Message() const
{
    return TMetricsMessages::FileMessage(File, Reason);
}

std::vector<std::string> TMetricsTable::TTable::Messages(const std::vector<std::string>& files) const
{
    std::vector<std::string> messages;
    auto file = Files.begin();
    auto failure = Failures.begin();
    while (file != Files.end() || failure != Failures.end()) {
        if (failure != Failures.end() && (file == Files.end() || failure->Index < file->Index)) {
            messages.push_back(failure->Message());
            ++failure;
        } else {
            for (const std::string& warning : file->Warnings)
                messages.push_back(TMetricsMessages::FileMessage(files[file->Index], warning));
            ++file;
        }
    }
    return messages;
}

TMetricsTable::TTable TMetricsTable::Compute(const TMetricsOptions& options, const TPoll& poll)
{
    // On the calling thread the reader polls itself, at most every
    // kPollInterval; what poll throws is kept and a TStop ends the read.
    std::exception_ptr pollError;
    // Workers stop between population blocks once the poll has thrown.
    std::atomic<bool> stop = false;
    TMPParser::THooks polling;
    if (poll) {
        // The first call polls at once: a run that ends within the interval
        // still polls.
        polling.Checkpoint = [&, last = TClock::now() - kPollInterval]() mutable {
            const auto now = TClock::now();
            if (now - last < kPollInterval)
                return;
            last = now;
            try {
                poll();
            } catch (...) {
                pollError = std::current_exception();
                stop = true;
                throw TStop();
            }
        };
    }

    TFileBaselines baselines;
    try {
        baselines = TFileBaselines::Load(options, polling);
    } catch (const TStop&) {
        std::rethrow_exception(pollError);
    }

    TTable table;
    table.LabelNames = options.LabelNames;
    table.ColumnNames = TRangeMetrics::ColumnNames(options, baselines.Any());
    table.Columns.resize(table.ColumnNames.size());

    const std::size_t count = options.Files.size();
    const unsigned jobs = options.Jobs > 0 ? options.Jobs : std::max(1u, std::thread::hardware_concurrency());
    std::vector<TOutcome> outcomes(TOrderedParallel::Slots(count, jobs));
    TMPParser::THooks stopping;
    stopping.Checkpoint = [&] {
        if (stop.load(std::memory_order_relaxed))
            throw TStop();
    };
    const std::thread::id caller = std::this_thread::get_id();
    auto work = [&](std::size_t i) {
        const bool here = std::this_thread::get_id() == caller;
        if (here && polling.Checkpoint)
            polling.Checkpoint();
        TOutcome& outcome = outcomes[i % outcomes.size()];
        try {
            const TMPParser::THooks& hooks = here ? polling : stopping;
            const auto patches = TFileAnalysis::LoadFile(i, options, hooks);
            outcome.Metrics = TRangeMetrics::Compute(*patches, options, baselines.For(options, i), hooks.Checkpoint);
            TFileBaselines::AddEmptyColumns(outcome.Metrics, table.ColumnNames.size());
        } catch (const std::exception& error) {
            outcome = TOutcome();
            outcome.Failed = true;
            outcome.Reason = TFileAnalysis::Reason(error);
        }
    };
    auto emit = [&](std::size_t i) {
        Append(table, i, options, outcomes[i % outcomes.size()]);
        if (options.Strict && !table.Failures.empty())
            throw TStrictStop();
        if (polling.Checkpoint)
            polling.Checkpoint();
    };
    TOrderedParallel::TIdle idle;
    if (polling.Checkpoint)
        idle = [&] { polling.Checkpoint(); };
    try {
        if (polling.Checkpoint)
            polling.Checkpoint(); // the first call polls at once
        // The system may refuse threads (a process limit, as quorvel-metrics
        // meets it too): the pool goes on with those it gave, or on this thread.
        TOrderedParallel::Run(count, jobs, work, emit, nullptr, nullptr, idle);
    } catch (const TStop&) {
        std::rethrow_exception(pollError);
    } catch (const TStrictStop&) {
        // The table ends before the file that failed.
    }
    return table;
}

} // namespace quorvel
