#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace quorvel {

// Runs `count` independent work items on up to `jobs` threads and hands
// each finished item to the calling thread in index order, so that what the
// caller writes does not depend on the number of threads.
//
// Look-ahead is bounded: an item starts only while fewer than
// Slots(count, jobs) items are started and not yet emitted, so workers
// wait for a slow caller instead of piling up results, and a caller can
// keep its results in that many slots, item i in slot i % Slots(count, jobs).
class TOrderedParallel {
public:
    // Runs on a worker thread; must leave its result where `emit` finds it.
    using TWork = std::function<void(std::size_t index)>;
    // Runs on the calling thread, for 0, 1, 2, ... in turn, each once its
    // work is done. Item index + Slots(...) starts only after it returns.
    using TEmit = std::function<void(std::size_t index)>;
    // Runs on the calling thread whenever the number of finished items
    // (in any order) has grown.
    using TProgress = std::function<void(std::size_t finished)>;
    // Runs on the calling thread, once, when the system refused a thread
    // (a process or memory limit): how many run the work, of how many
    // wanted, and the system's reason. With none started, the calling
    // thread does the work (`started` is 1).
    using TFewerJobs = std::function<void(unsigned started, unsigned wanted, const std::string& reason)>;
    // Runs on the calling thread about every 20 ms while it waits for
    // workers (not when it does the work itself), for interrupts; what it
    // throws stops the run as an exception from `emit` does.
    using TIdle = std::function<void()>;

    // Every worker thread starts with TWorkerThread::Prepare, and no item
    // starts before all have. With jobs <= 1 everything runs on the calling
    // thread. An exception
    // from `work` or `emit` stops the run: items not yet started are not
    // started, the threads are joined, and the first exception is rethrown.
    static void Run(std::size_t count, unsigned jobs, const TWork& work, const TEmit& emit,
                    const TProgress& progress = nullptr, const TFewerJobs& fewerJobs = nullptr,
                    const TIdle& idle = nullptr);

    // Items that may be held between start and emit at once: a few per job,
    // so that a slow item does not idle the other workers; never more than
    // `count`, and at least 1.
    static std::size_t Slots(std::size_t count, unsigned jobs);

private:
    static void RunHere(std::size_t count, const TWork& work, const TEmit& emit, const TProgress& progress);
};

} // namespace quorvel
