#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace quorvel {

// The windowed smoothers of one sequence of doubles, value i of the result
// belonging to the window of `window` values that starts at position i;
// n - window + 1 values, none when the window is longer than the sequence.
//
// Both give, bit for bit, what the plain per-window loops give (a sum
// formed left to right from 0.0 and divided by the window; the rank
// (window - 1) / 2 value after a selection sort that takes a value only
// when strictly smaller), at a cost that does not grow with the window
// wherever that is provably the same result:
//  - MovingAverages: O(1) amortised per window while every partial sum of
//    the plain loop is exact (the values are multiples of a common power of
//    two small enough that no sum needs more than 53 bits: integer or
//    grid-step series); otherwise the plain sum, O(window), for several
//    windows at once. A plain left-to-right sum in floating point cannot be
//    slid: its rounding depends on where the window starts.
//  - Medians: O(log window) per window. A window holding NaN gives NaN. A
//    median that is a zero of a window holding both 0.0 and -0.0 takes its
//    sign from a replay of the selection sort, O(window log window).
//
// `checkpoint`, when set, is called every so often; whatever it throws
// stops the work and reaches the caller (interrupts from R and Python).
// The window must be at least 1.
class TWindowSmoothing {
public:
    using TCheckpoint = std::function<void()>;

    static std::vector<double> MovingAverages(std::span<const double> values, std::size_t window,
                                              const TCheckpoint& checkpoint = {});
    static std::vector<double> Medians(std::span<const double> values, std::size_t window,
                                       const TCheckpoint& checkpoint = {});
};

} // namespace quorvel
