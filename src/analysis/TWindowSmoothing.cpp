#include "analysis/TWindowSmoothing.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <memory_resource>
#include <numeric>
#include <set>
#include <utility>

namespace quorvel {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// About this many additions or tree steps between two checkpoint calls:
// a few milliseconds.
constexpr std::size_t kCheckpointWork = std::size_t{1} << 22;

class TPacer {
public:
    explicit TPacer(const TWindowSmoothing::TCheckpoint& checkpoint) : checkpoint_(checkpoint) {}
    void Add(std::size_t work)
    {
        done_ += work;
        if (done_ < kCheckpointWork)
            return;
        done_ = 0;
        if (checkpoint_)
            checkpoint_();
    }

private:
    const TWindowSmoothing::TCheckpoint& checkpoint_;
    std::size_t done_ = 0;
};

// --- Moving averages ------------------------------------------------------

// Windows summed side by side: each lane adds its own window's values in
// order, exactly as one window alone, but the lanes do not wait for each
// other's additions. Pairs of lanes are GCC/clang vector types, added
// element by element (one IEEE addition each, as in the scalar loop), so
// that the accumulators stay in registers.
constexpr std::size_t kLanes = 16;
using TLanePair = double __attribute__((vector_size(2 * sizeof(double))));

// sums[j] = ((0.0 + v[first + j]) + v[first + j + 1]) + ... for `count`
// windows from `first`.
void PlainSums(const double* values, std::size_t window, std::size_t first, std::size_t count, double* sums)
{
    if (count == kLanes) {
        TLanePair lanes[kLanes / 2] = {};
        for (std::size_t k = 0; k < window; ++k) {
            const double* row = values + first + k;
            for (std::size_t j = 0; j < kLanes / 2; ++j) {
                TLanePair pair;
                std::memcpy(&pair, row + 2 * j, sizeof pair);
                lanes[j] += pair;
            }
        }
        std::memcpy(sums, lanes, sizeof lanes);
        return;
    }
    for (std::size_t j = 0; j < count; ++j) {
        double sum = 0.0;
        for (std::size_t k = 0; k < window; ++k)
            sum += values[first + j + k];
        sums[j] = sum;
    }
}

// The exponent of the lowest set bit of a finite non-zero value: the value
// is an integer multiple of 2 to that power.
int LowestBitExponent(double value)
{
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0) // subnormal: mantissa * 2^-1074
        return -1074 + std::countr_zero(mantissa);
    mantissa |= std::uint64_t{1} << 52;
    return biased - 1075 + std::countr_zero(mantissa);
}

// Minimum (or maximum) of a sliding run of keys: indices whose keys only
// grow (or shrink) from front to back.
template <typename Key, typename Better>
class TSlidingBest {
public:
    void Push(std::size_t index, Key key)
    {
        while (!entries_.empty() && !Better()(entries_.back().second, key))
            entries_.pop_back();
        entries_.emplace_back(index, key);
    }
    void DropBefore(std::size_t index)
    {
        while (!entries_.empty() && entries_.front().first < index)
            entries_.pop_front();
    }
    Key Best() const { return entries_.front().second; }

private:
    std::deque<std::pair<std::size_t, Key>> entries_;
};

// True when every partial sum of `count` values, each a multiple of
// 2^lowest with magnitudes up to maxMagnitude, is exact in a double: all are
// multiples of 2^lowest below count * maxMagnitude < 2^(53 + lowest). Then a
// sum in any order, a running one included, is the exact sum.
bool SumsAreExact(int lowest, double maxMagnitude, std::size_t count)
{
    if (maxMagnitude == 0.0)
        return true; // zeros only
    if (!(maxMagnitude < std::numeric_limits<double>::infinity()))
        return false; // NaN or infinity
    // The scaling is exact (or overflows to infinity); the product rounds
    // monotonically and 2^53 is a double, so the test fails whenever the
    // exact product reaches 2^53.
    return std::ldexp(maxMagnitude, -lowest) * static_cast<double>(count) < 0x1p53;
}

// --- Medians ----------------------------------------------------------------

// The zero that the selection sort of `values` (no NaN) leaves at rank
// `rank`, where the rank's value is a zero. The sort takes the first
// smallest value from position a on and swaps it into a. While it places
// the negative values, a zero moves only when it stands at position a, to
// where the value taken was; once the negatives are placed, the zeros are
// taken in the order they stand. So the negative steps are replayed, with
// the negatives kept ordered by (value, position), and the zeros then read
// in position order.
double ZeroAtRank(std::span<const double> values, std::size_t rank)
{
    const std::size_t w = values.size();
    std::vector<std::size_t> at(w); // the index into values standing at each position
    std::iota(at.begin(), at.end(), std::size_t{0});
    std::set<std::pair<double, std::size_t>> negatives;
    for (std::size_t i = 0; i < w; ++i)
        if (values[i] < 0.0)
            negatives.emplace(values[i], i);
    const std::size_t negativeCount = negatives.size();
    for (std::size_t a = 0; a < negativeCount; ++a) {
        const std::size_t p = negatives.begin()->second;
        negatives.erase(negatives.begin());
        if (p == a)
            continue;
        const std::size_t displaced = at[a];
        if (values[displaced] < 0.0) {
            negatives.erase({values[displaced], a});
            negatives.emplace(values[displaced], p);
        }
        std::swap(at[a], at[p]);
    }
    std::size_t zerosBefore = rank - negativeCount;
    for (std::size_t position = negativeCount; position < w; ++position) {
        const double value = values[at[position]];
        if (value == 0.0 && zerosBefore-- == 0)
            return value;
    }
    return kNaN; // unreachable when the rank's value is a zero
}

} // namespace

std::vector<double> TWindowSmoothing::MovingAverages(std::span<const double> values, std::size_t window,
                                                     const TCheckpoint& checkpoint)
{
    const std::size_t n = values.size();
    std::vector<double> averages;
    if (window == 0 || window > n)
        return averages;
    const std::size_t count = n - window + 1;
    averages.resize(count);
    const double divisor = static_cast<double>(window);
    TPacer pacer(checkpoint);

    // Over the window and the value after it, for the step to the next
    // window: the lowest set bit and the largest magnitude.
    TSlidingBest<int, std::less<int>> lowest;
    TSlidingBest<double, std::greater<double>> largest;
    auto push = [&](std::size_t k) {
        const double value = values[k];
        const bool finite = std::isfinite(value);
        lowest.Push(k, !finite ? INT_MIN : value == 0.0 ? INT_MAX : LowestBitExponent(value));
        largest.Push(k, finite ? std::fabs(value) : std::numeric_limits<double>::infinity());
    };
    for (std::size_t k = 0; k < window && k < n; ++k)
        push(k);

    double sums[kLanes];
    std::size_t sumsFirst = 0, sumsCount = 0;
    bool exact = false; // `sum` is the exact sum of window i
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!exact) {
            if (i < sumsFirst || i >= sumsFirst + sumsCount) {
                sumsFirst = i;
                sumsCount = std::min(kLanes, count - i);
                PlainSums(values.data(), window, i, sumsCount, sums);
                pacer.Add(sumsCount * window);
            }
            sum = sums[i - sumsFirst];
        }
        averages[i] = sum / divisor;
        if (i + window == n)
            break;
        // When every sum over window i and the value after it is exact, so
        // are the plain sum of window i (which `sum` then is) and the two
        // steps to window i + 1.
        push(i + window);
        lowest.DropBefore(i);
        largest.DropBefore(i);
        exact = SumsAreExact(lowest.Best(), largest.Best(), window + 1);
        if (exact)
            sum = (sum + values[i + window]) - values[i];
        pacer.Add(1);
    }
    return averages;
}

std::vector<double> TWindowSmoothing::Medians(std::span<const double> values, std::size_t window,
                                              const TCheckpoint& checkpoint)
{
    const std::size_t n = values.size();
    std::vector<double> medians;
    if (window == 0 || window > n)
        return medians;
    const std::size_t count = n - window + 1;
    medians.reserve(count);
    const std::size_t rank = (window - 1) / 2;
    TPacer pacer(checkpoint);

    // The window's values but NaN, split at the rank: `lower` holds the
    // rank + 1 smallest (any of equal values), `upper` the rest. 0.0 and
    // -0.0 are equal here; their counts decide which one a zero median is.
    std::pmr::unsynchronized_pool_resource pool;
    std::pmr::multiset<double> lower(&pool), upper(&pool);
    std::size_t nans = 0, zeros = 0, negativeZeros = 0;
    auto add = [&](double value) {
        if (std::isnan(value)) {
            ++nans;
            return;
        }
        if (value == 0.0)
            ++(std::signbit(value) ? negativeZeros : zeros);
        if (!lower.empty() && value < *lower.rbegin())
            lower.insert(value);
        else
            upper.insert(value);
    };
    auto remove = [&](double value) {
        if (std::isnan(value)) {
            --nans;
            return;
        }
        if (value == 0.0)
            --(std::signbit(value) ? negativeZeros : zeros);
        // Everything in upper is at least lower's largest value.
        if (!lower.empty() && !(*lower.rbegin() < value))
            lower.erase(lower.find(value));
        else
            upper.erase(upper.find(value));
    };
    auto balance = [&] {
        while (lower.size() > rank + 1)
            upper.insert(lower.extract(std::prev(lower.end())));
        while (lower.size() < rank + 1 && !upper.empty())
            lower.insert(upper.extract(upper.begin()));
    };

    for (std::size_t k = 0; k < window; ++k)
        add(values[k]);
    for (std::size_t i = 0;; ++i) {
        balance();
        double median = kNaN;
        if (nans == 0) {
            median = *lower.rbegin();
            if (median == 0.0) {
                if (negativeZeros == 0)
                    median = 0.0;
                else if (zeros == 0)
                    median = -0.0;
                else {
                    median = ZeroAtRank(values.subspan(i, window), rank);
                    pacer.Add(window * 8);
                }
            }
        }
        medians.push_back(median);
        if (i + 1 == count)
            break;
        add(values[i + window]);
        remove(values[i]);
        pacer.Add(16);
    }
    return medians;
}

} // namespace quorvel
