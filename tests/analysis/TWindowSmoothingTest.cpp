#include "analysis/TWindowSmoothing.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

using quorvel::TWindowSmoothing;

namespace {

using Values = std::vector<double>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The plain per-window loops the smoothers must match bit for bit.
Values ReferenceMovingAverages(const Values& values, std::size_t window)
{
    Values averages;
    for (std::size_t i = 0; i + window <= values.size(); ++i) {
        double sum = 0.0;
        for (std::size_t k = i; k < i + window; ++k)
            sum += values[k];
        averages.push_back(sum / static_cast<double>(window));
    }
    return averages;
}

Values ReferenceMedians(const Values& values, std::size_t window)
{
    Values medians;
    for (std::size_t i = 0; i + window <= values.size(); ++i) {
        Values w(values.begin() + static_cast<std::ptrdiff_t>(i),
                 values.begin() + static_cast<std::ptrdiff_t>(i + window));
        bool nan = false;
        for (const double value : w)
            nan = nan || std::isnan(value);
        if (nan) {
            medians.push_back(kNaN);
            continue;
        }
        for (std::size_t a = 0; a + 1 < window; ++a) {
            std::size_t smallest = a;
            for (std::size_t j = a + 1; j < window; ++j)
                if (w[j] < w[smallest])
                    smallest = j;
            std::swap(w[a], w[smallest]);
        }
        medians.push_back(w[(window - 1) / 2]);
    }
    return medians;
}

// The first position where two results differ in any bit, or "".
std::string FirstDifference(const Values& actual, const Values& expected)
{
    if (actual.size() != expected.size())
        return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        if (std::bit_cast<std::uint64_t>(actual[i]) != std::bit_cast<std::uint64_t>(expected[i]))
            return "value " + std::to_string(i) + ": " + std::to_string(actual[i]) + " instead of " +
                   std::to_string(expected[i]);
    return "";
}

// Random series of the kinds that take different paths: exact sums
// (small multiples of a power of two) and inexact ones, runs of each,
// signed zeros, ties, NaN, infinities, and magnitudes at the ends of the
// double range.
Values RandomSeries(std::mt19937_64& random, int kind, std::size_t n)
{
    std::uniform_int_distribution<int> small(-6, 6);
    std::uniform_real_distribution<double> real(-100.0, 100.0);
    std::uniform_int_distribution<int> percent(0, 99);
    Values values(n);
    bool exactRun = true;
    for (double& value : values) {
        const int p = percent(random);
        switch (kind) {
        case 0: // grid steps: halves, many ties and zeros of both signs
            value = small(random) * 0.5;
            if (value == 0.0 && p < 50)
                value = -0.0;
            break;
        case 1: // arbitrary fractions
            value = real(random) / 3.0;
            break;
        case 2: // runs of grid steps and of fractions
            if (p < 5)
                exactRun = !exactRun;
            value = exactRun ? small(random) * 0.25 : real(random) / 7.0;
            break;
        case 3: // near the ends of the range: sums that overflow or lose the low bits
            value = p < 30 ? std::ldexp(small(random), 1020) : p < 60 ? small(random) * 0x1p-1074 : small(random);
            break;
        default: // grid steps with gaps and infinities
            value = p < 5 ? kNaN : p < 7 ? (p == 5 ? kInf : -kInf) : small(random) * 2.0;
            break;
        }
    }
    return values;
}

} // namespace

TEST(TWindowSmoothing, MatchesThePlainLoopsBitForBit)
{
    std::mt19937_64 random(24);
    for (int kind = 0; kind < 5; ++kind) {
        for (int trial = 0; trial < 6; ++trial) {
            const std::size_t n = 1 + random() % 70;
            const Values values = RandomSeries(random, kind, n);
            for (std::size_t window = 1; window <= n + 1; ++window) {
                SCOPED_TRACE("kind " + std::to_string(kind) + ", trial " + std::to_string(trial) + ", window " +
                             std::to_string(window));
                EXPECT_EQ(FirstDifference(TWindowSmoothing::MovingAverages(values, window),
                                          ReferenceMovingAverages(values, window)),
                          "");
                EXPECT_EQ(FirstDifference(TWindowSmoothing::Medians(values, window), ReferenceMedians(values, window)),
                          "");
            }
        }
    }
}

TEST(TWindowSmoothing, ZeroMedianTakesTheSignTheSortLeaves)
{
    // columns: window values, the zero the selection sort leaves at rank 1 or 2
    const std::pair<Values, double> cases[] = {
        // Zeros keep their order: the second one is the median.
        {{0.0, -0.0, 1.0}, -0.0},
        {{-0.0, 0.0, 1.0}, 0.0},
        // The negative taken first swaps 0.0 behind -0.0.
        {{0.0, -0.0, -1.0}, -0.0},
        {{0.0, -1.0, -0.0, 5.0, -2.0}, -0.0},
        {{-0.0, -1.0, 0.0, 5.0, 0.0}, 0.0},
    };
    for (const auto& [values, zero] : cases) {
        const Values medians = TWindowSmoothing::Medians(values, values.size());
        ASSERT_EQ(medians.size(), 1u);
        EXPECT_EQ(FirstDifference(medians, {zero}), "");
        EXPECT_EQ(FirstDifference(medians, ReferenceMedians(values, values.size())), "");
    }
}

TEST(TWindowSmoothing, WorkDoesNotGrowWithTheWindowWhereSumsAreExact)
{
    // 80,000 windows of 20,001 values: the checkpoint comes every few
    // million additions, so it counts the work done.
    std::mt19937_64 random(7);
    Values grid(100000), fractions(100000);
    for (std::size_t i = 0; i < grid.size(); ++i) {
        grid[i] = static_cast<double>(random() % 2001) * 0.5 - 500.0;
        fractions[i] = grid[i] / 3.0;
    }
    int calls = 0;
    const TWindowSmoothing::TCheckpoint count = [&calls] { ++calls; };
    const Values averages = TWindowSmoothing::MovingAverages(grid, 20001, count);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(FirstDifference(
                  Values(averages.begin(), averages.begin() + 20),
                  ReferenceMovingAverages(Values(grid.begin(), grid.begin() + 20000 + 20), 20001)),
              "");
    (void)TWindowSmoothing::Medians(grid, 20001, count);
    EXPECT_LT(calls, 10);

    // Fractions take the plain sum, and a checkpoint that throws stops it.
    struct TStop {};
    calls = 0;
    const TWindowSmoothing::TCheckpoint stop = [&calls] {
        ++calls;
        throw TStop();
    };
    EXPECT_THROW((void)TWindowSmoothing::MovingAverages(fractions, 20001, stop), TStop);
    EXPECT_EQ(calls, 1);
    Values longer;
    for (int copy = 0; copy < 4; ++copy)
        longer.insert(longer.end(), fractions.begin(), fractions.end());
    EXPECT_THROW((void)TWindowSmoothing::Medians(longer, 3, stop), TStop);
    EXPECT_EQ(calls, 2);
}
