/*
 * Rate-limits R's interrupt check; each checkpoint lambda keeps its own last check time.
 */
#include "interrupt.h"

#include <cpp11/protect.hpp>

#include <chrono>

namespace {
using TClock = std::chrono::steady_clock;
constexpr auto kInterval = std::chrono::milliseconds(20);
} // namespace

void CheckInterrupt()
{
    cpp11::check_user_interrupt();
}

std::function<void()> InterruptCheckpoint()
{
    // last starts at now, so the first check comes one interval later.
    return [last = TClock::now()]() mutable {
        const auto now = TClock::now();
        if (now - last < kInterval)
            return;
        last = now;
        CheckInterrupt();
    };
}
