#include "metrics/TOrderedParallel.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using quorvel::TOrderedParallel;

namespace {

TEST(TOrderedParallel, EmitsInIndexOrderWhateverFinishesFirst)
{
    for (const unsigned jobs : {1u, 2u, 4u, 32u}) {
        constexpr std::size_t kCount = 24;
        std::vector<std::size_t> results(kCount, 0);
        std::vector<std::size_t> emitted;
        std::vector<std::size_t> progress;
        std::set<std::thread::id> workers;
        std::mutex workersMutex;
        TOrderedParallel::Run(
            kCount, jobs,
            [&](std::size_t i) {
                // Early items are the slowest, so later ones finish first.
                std::this_thread::sleep_for(std::chrono::milliseconds(i < 4 ? 30 : 1));
                results[i] = i * i;
                std::lock_guard lock(workersMutex);
                workers.insert(std::this_thread::get_id());
            },
            [&](std::size_t i) {
                EXPECT_EQ(i * i, results[i]) << "emitted before its work was done";
                emitted.push_back(i);
            },
            [&](std::size_t finished) { progress.push_back(finished); });
        std::vector<std::size_t> expected;
        for (std::size_t i = 0; i < kCount; ++i)
            expected.push_back(i);
        EXPECT_EQ(expected, emitted) << jobs << " jobs";
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(kCount, progress.back());
        for (std::size_t i = 1; i < progress.size(); ++i)
            EXPECT_LT(progress[i - 1], progress[i]);
        if (jobs == 1)
            EXPECT_EQ((std::set<std::thread::id>{std::this_thread::get_id()}), workers);
        else
            EXPECT_EQ(std::min<std::size_t>(jobs, kCount) > 1, workers.size() > 1) << jobs << " jobs";
    }
}

TEST(TOrderedParallel, AnExceptionStopsTheRunAndIsRethrown)
{
    for (const unsigned jobs : {1u, 3u}) {
        std::atomic<std::size_t> started{0};
        std::vector<std::size_t> emitted;
        EXPECT_THROW(TOrderedParallel::Run(
                         1000, jobs,
                         [&](std::size_t i) {
                             ++started;
                             if (i == 5)
                                 throw std::runtime_error("work");
                             // Later items take a while, so that other workers
                             // cannot run through all of them before the stop
                             // is seen, however the threads are scheduled.
                             if (i > 5)
                                 std::this_thread::sleep_for(std::chrono::milliseconds(2));
                         },
                         [&](std::size_t i) { emitted.push_back(i); }),
                     std::runtime_error);
        EXPECT_LT(started.load(), 1000u) << jobs << " jobs";
        for (const std::size_t i : emitted)
            EXPECT_LT(i, 5u);

        std::vector<std::size_t> emittedBeforeFailure;
        try {
            TOrderedParallel::Run(
                100, jobs, [](std::size_t) {},
                [&](std::size_t i) {
                    if (i == 7)
                        throw std::length_error("emit");
                    emittedBeforeFailure.push_back(i);
                });
            ADD_FAILURE() << "no exception from emit";
        } catch (const std::length_error& error) {
            EXPECT_STREQ("emit", error.what());
        }
        EXPECT_EQ((std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6}), emittedBeforeFailure);
    }
}

// Workers wait for a slow caller: an item starts only while fewer than
// Slots items are started and not emitted, so results kept in that many
// slots (item i in slot i % Slots) are never overwritten before their emit.
TEST(TOrderedParallel, LookAheadIsBoundedBySlots)
{
    for (const unsigned jobs : {2u, 3u}) {
        constexpr std::size_t kCount = 300;
        const std::size_t slots = TOrderedParallel::Slots(kCount, jobs);
        ASSERT_GE(slots, jobs);
        ASSERT_LT(slots, kCount);
        std::vector<std::size_t> ring(slots, kCount);
        std::atomic<std::size_t> emittedCount{0};
        std::atomic<std::size_t> ahead{0}; // the most items held at one start
        TOrderedParallel::Run(
            kCount, jobs,
            [&](std::size_t i) {
                const std::size_t held = i + 1 - emittedCount.load();
                for (std::size_t seen = ahead.load(); held > seen && !ahead.compare_exchange_weak(seen, held);) {
                }
                ring[i % slots] = i;
            },
            [&](std::size_t i) {
                EXPECT_EQ(i, ring[i % slots]) << "slot overwritten before its emit, " << jobs << " jobs";
                // A slow writer: without a bound the workers finish everything meanwhile.
                if (i < 20)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                ++emittedCount;
            });
        EXPECT_EQ(kCount, emittedCount.load());
        EXPECT_LE(ahead.load(), slots) << jobs << " jobs";
    }
    EXPECT_EQ(1u, TOrderedParallel::Slots(1, 8));
    EXPECT_EQ(5u, TOrderedParallel::Slots(5, 8));
    EXPECT_EQ(1u, TOrderedParallel::Slots(0, 0));
}

// A system that refuses threads (here an address-space limit with room for
// a few thread stacks only) gets the work done by the threads it allowed, in
// order, and the caller hears of it once.
TEST(TOrderedParallel, FewerJobsWhenTheSystemRefusesThreads)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers need address space of their own";
#endif
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The limit stays in the child; its exit status is the verdict.
        std::size_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (40 << 20);
        const rlimit limit{room, room};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(10);
        constexpr std::size_t kCount = 200;
        std::vector<std::size_t> emitted;
        emitted.reserve(kCount);
        unsigned reports = 0, started = 0, wanted = 0;
        TOrderedParallel::Run(
            kCount, 64, [](std::size_t) { std::this_thread::sleep_for(std::chrono::microseconds(100)); },
            [&](std::size_t i) { emitted.push_back(i); }, nullptr,
            [&](unsigned s, unsigned w, const std::string&) {
                ++reports;
                started = s;
                wanted = w;
            });
        if (emitted.size() != kCount)
            _exit(11);
        for (std::size_t i = 0; i < kCount; ++i)
            if (emitted[i] != i)
                _exit(12);
        if (reports != 1 || wanted != 64 || started < 1 || started >= 64)
            _exit(13);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    // 11, 12: items lost or out of order; 13: the refusal not reported once.
    EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST(TOrderedParallel, NothingToDo)
{
    bool called = false;
    TOrderedParallel::Run(0, 4, [&](std::size_t) { called = true; }, [&](std::size_t) { called = true; });
    EXPECT_FALSE(called);
}

} // namespace
