#include "metrics/TMetricsTable.h"

#include "metrics/TFileAnalysis.h"
#include "metrics/TMetricsMessages.h"
#include "mp/TWorkerThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace quorvel {

namespace {

using TClock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// Thrown through the reader to stop it. Deliberately no std::exception, so
// that the handlers that turn a file's errors into a failure let it pass.
struct TStop {};

struct TOutcome {
    bool Failed = false;
    std::string Reason;
    TModelMetrics Metrics;
};

TMetricsTable::TTable Collect(const TMetricsOptions& options, bool withBaseline, std::vector<TOutcome>& outcomes)
{
    TMetricsTable::TTable table;
    table.ColumnNames = TRangeMetrics::ColumnNames(options, withBaseline);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        TOutcome& outcome = outcomes[i];
        if (outcome.Failed)
            table.Failures.push_back({i, options.Files[i], std::move(outcome.Reason)});
        else
            table.Files.push_back({i, options.Files[i], std::move(outcome.Metrics)});
    }
    return table;
}

} // namespace

std::string TMetricsTable::TFailure::Message() const
{
    return TMetricsMessages::FileMessage(File, Reason);
}

std::vector<std::string> TMetricsTable::TTable::Messages() const
{
    std::vector<std::string> messages;
    auto file = Files.begin();
    auto failure = Failures.begin();
    while (file != Files.end() || failure != Failures.end()) {
        if (failure != Failures.end() && (file == Files.end() || failure->Index < file->Index)) {
            messages.push_back(failure->Message());
            ++failure;
        } else {
            for (const std::string& warning : file->Metrics.Warnings)
                messages.push_back(TMetricsMessages::FileMessage(file->Name, warning));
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
                throw TStop();
            }
        };
    }

    std::unique_ptr<TBaseline> baseline;
    if (!options.Compare.empty()) {
        try {
            baseline = TFileAnalysis::LoadBaseline(options, polling);
        } catch (const TStop&) {
            std::rethrow_exception(pollError);
        }
    }

    const std::size_t count = options.Files.size();
    std::vector<TOutcome> outcomes(count);
    auto analyse = [&](std::size_t i, const TMPParser::THooks& hooks) {
        TOutcome& outcome = outcomes[i];
        try {
            outcome.Metrics = TFileAnalysis::Analyse(options.Files[i], options, baseline.get(), hooks);
        } catch (const std::exception& error) {
            outcome.Failed = true;
            outcome.Reason = TFileAnalysis::Reason(error);
        }
    };

    const unsigned jobs = options.Jobs > 0 ? options.Jobs : std::max(1u, std::thread::hardware_concurrency());
    auto analyseHere = [&] {
        try {
            for (std::size_t i = 0; i < count; ++i) {
                if (polling.Checkpoint)
                    polling.Checkpoint();
                analyse(i, polling);
            }
        } catch (const TStop&) {
            std::rethrow_exception(pollError);
        }
    };
    if (jobs <= 1 || count <= 1) {
        analyseHere();
    } else {
        std::atomic<bool> stop = false;
        std::atomic<std::size_t> next = 0;
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t finished = 0;
        TMPParser::THooks stopping;
        stopping.Checkpoint = [&] {
            if (stop.load(std::memory_order_relaxed))
                throw TStop();
        };
        auto worker = [&] {
            TWorkerThread::Prepare();
            for (;;) {
                const std::size_t i = next.fetch_add(1);
                if (i >= count || stop.load())
                    return;
                try {
                    analyse(i, stopping);
                } catch (const TStop&) {
                    return;
                }
                {
                    std::lock_guard lock(mutex);
                    ++finished;
                }
                changed.notify_all();
            }
        };
        std::vector<std::jthread> threads;
        try {
            const std::size_t threadCount = std::min<std::size_t>(jobs, count);
            threads.reserve(threadCount);
            // The system may refuse threads (a process limit, as quorvel-metrics
            // meets it too): go on with those it gave, or on this thread.
            for (std::size_t t = 0; t < threadCount; ++t) {
                try {
                    threads.emplace_back(worker);
                } catch (const std::system_error&) {
                    break;
                }
            }
            if (threads.empty()) {
                analyseHere();
                return Collect(options, baseline != nullptr, outcomes);
            }
            std::unique_lock lock(mutex);
            for (;;) {
                if (poll) {
                    lock.unlock();
                    poll();
                    lock.lock();
                }
                if (changed.wait_for(lock, kPollInterval, [&] { return finished == count; }))
                    break;
            }
        } catch (...) {
            stop = true;
            threads.clear(); // joins: each thread stops at its next block
            throw;
        }
    }

    return Collect(options, baseline != nullptr, outcomes);
}

} // namespace quorvel
