#include "metrics/TOrderedParallel.h"

#include "mp/TWorkerThread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace quorvel {

namespace {

constexpr auto kIdleInterval = std::chrono::milliseconds(20);

} // namespace

void TOrderedParallel::RunHere(std::size_t count, const TWork& work, const TEmit& emit, const TProgress& progress)
{
    for (std::size_t i = 0; i < count; ++i) {
        work(i);
        if (progress)
            progress(i + 1);
        emit(i);
    }
}

std::size_t TOrderedParallel::Slots(std::size_t count, unsigned jobs)
{
    constexpr std::size_t kSlotsPerJob = 4;
    return std::max<std::size_t>(1, std::min<std::size_t>(count, kSlotsPerJob * std::max(jobs, 1u)));
}

void TOrderedParallel::Run(std::size_t count, unsigned jobs, const TWork& work, const TEmit& emit,
                           const TProgress& progress, const TFewerJobs& fewerJobs, const TIdle& idle)
{
    if (jobs <= 1 || count <= 1) {
        RunHere(count, work, emit, progress);
        return;
    }

    const std::size_t slots = Slots(count, jobs);
    std::mutex mutex;
    std::condition_variable changed; // for the calling thread: an item done, or a stop
    std::condition_variable room;    // for the workers: an item emitted, or a stop
    std::vector<char> done(slots, 0); // by slot: item done and not yet emitted
    std::size_t next = 0;             // next item to start
    std::size_t emitted = 0;          // items emitted; written by the calling thread only
    std::size_t finished = 0;         // items done, in any order
    std::size_t prepared = 0;         // workers ready to take items
    bool go = false;                  // every worker is ready
    bool stop = false;
    std::exception_ptr failure;

    auto worker = [&] {
        TWorkerThread::Prepare();
        {
            std::lock_guard lock(mutex);
            ++prepared;
        }
        changed.notify_all();
        for (;;) {
            std::size_t index = 0;
            {
                std::unique_lock lock(mutex);
                room.wait(lock, [&] { return stop || (go && (next == count || next - emitted < slots)); });
                if (stop || next == count)
                    return;
                index = next++;
            }
            try {
                work(index);
            } catch (...) {
                {
                    std::lock_guard lock(mutex);
                    if (!failure)
                        failure = std::current_exception();
                    stop = true;
                }
                changed.notify_all();
                room.notify_all();
                return;
            }
            {
                std::lock_guard lock(mutex);
                done[index % slots] = 1;
                ++finished;
            }
            changed.notify_all();
        }
    };

    std::vector<std::jthread> threads;
    const std::size_t threadCount = std::min<std::size_t>(jobs, count);
    threads.reserve(threadCount);
    std::string refusal;
    for (std::size_t t = 0; t < threadCount && refusal.empty(); ++t) {
        try {
            threads.emplace_back(worker);
        } catch (const std::system_error& error) {
            refusal = error.code().message();
        } catch (const std::bad_alloc&) {
            refusal = "out of memory";
        }
    }
    if (!refusal.empty()) {
        if (fewerJobs)
            fewerJobs(static_cast<unsigned>(std::max<std::size_t>(threads.size(), 1)),
                      static_cast<unsigned>(threadCount), refusal);
        if (threads.empty()) {
            RunHere(count, work, emit, progress);
            return;
        }
    }

    // No item starts before every worker is prepared: a worker that
    // prepares while others already load files could find memory gone.
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return prepared == threads.size(); });
        go = true;
    }
    room.notify_all();

    std::size_t reported = 0;
    try {
        while (emitted < count) {
            std::size_t nowFinished = 0;
            {
                std::unique_lock lock(mutex);
                const auto ready = [&] { return stop || done[emitted % slots] != 0 || finished != reported; };
                if (idle) {
                    while (!changed.wait_for(lock, kIdleInterval, ready)) {
                        lock.unlock();
                        idle();
                        lock.lock();
                    }
                } else {
                    changed.wait(lock, ready);
                }
                if (stop)
                    break;
                nowFinished = finished;
            }
            // Callbacks run unlocked: they write, and workers must not wait
            // for that.
            if (progress && nowFinished != reported)
                progress(nowFinished);
            reported = nowFinished;
            for (;;) {
                {
                    std::lock_guard lock(mutex);
                    if (emitted == count || done[emitted % slots] == 0)
                        break;
                }
                emit(emitted);
                {
                    // Only now is the item's slot free for item emitted + slots.
                    std::lock_guard lock(mutex);
                    done[emitted % slots] = 0;
                    ++emitted;
                }
                room.notify_one();
            }
        }
        // Every item may have finished while the last ones were emitted:
        // the final count is still reported.
        if (progress && emitted == count && reported != count)
            progress(count);
    } catch (...) {
        {
            std::lock_guard lock(mutex);
            if (!failure)
                failure = std::current_exception();
            stop = true;
        }
        room.notify_all();
    }
    threads.clear(); // joins
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace quorvel
