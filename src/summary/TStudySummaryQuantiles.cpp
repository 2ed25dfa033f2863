#include "summary/TStudySummary.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace quorvel {

namespace {

// std::nth_element for values without NaN, as a quickselect whose partition
// moves each value without branching on its order: on values in no order
// the usual partition mispredicts about every other comparison, which made
// the quantiles the largest cost of a summary. Pivots are medians of three;
// where a split leaves little on its left, the values equal to the pivot are
// gathered next to it, so columns of many equal values (a reference year, a
// zero shift) end at once; std::nth_element takes over past a depth only bad
// pivots reach.
void SelectNth(double* first, double* nth, double* last)
{
    constexpr std::ptrdiff_t kSmall = 16;
    int depth = 2 * std::bit_width(static_cast<std::size_t>(last - first));
    while (last - first > kSmall) {
        if (depth-- == 0) {
            std::nth_element(first, nth, last);
            return;
        }
        double* middle = first + (last - first) / 2;
        double* back = last - 1;
        if (*middle < *first)
            std::swap(*middle, *first);
        if (*back < *middle)
            std::swap(*back, *middle);
        if (*middle < *first)
            std::swap(*middle, *first);
        std::swap(*first, *middle);
        const double pivot = *first;
        // [first + 1, below) holds the values below the pivot.
        double* below = first + 1;
        for (double* at = first + 1; at < last; ++at) {
            const double value = *at;
            const bool smaller = value < pivot;
            *at = *below;
            *below = value;
            below += smaller;
        }
        double* const placed = below - 1;
        std::swap(*first, *placed);
        if (nth < placed) {
            last = placed;
            continue;
        }
        if (nth == placed)
            return;
        const bool lopsided = (placed - first) * 8 < last - first;
        first = placed + 1;
        if (lopsided) {
            double* equal = first;
            for (double* at = first; at < last; ++at) {
                const double value = *at;
                const bool same = !(pivot < value);
                *at = *equal;
                *equal = value;
                equal += same;
            }
            if (nth < equal)
                return;
            first = equal;
        }
    }
    std::sort(first, last);
}

// R's quantile.default, type 7, of share p among n values: index = 1 +
// (n - 1) p, the value at floor(index) (0-based position Low), moved towards
// the next order statistic by the fraction when they differ. The same
// floating-point steps, so the same bits.
struct TTypeSeven {
    TTypeSeven(std::size_t n, double p)
        : Count(n), Index(1.0 + static_cast<double>(n - 1) * p), Lo(std::floor(Index)),
          Low(static_cast<std::size_t>(Lo) - 1)
    {
    }

    // Whether the value at Low is the quantile whatever follows it.
    bool AtLowOnly() const { return !(Index > Lo) || Low + 1 >= Count; }
    // The quantile from the order statistics at Low and Low + 1.
    double Between(double atLow, double atHigh) const
    {
        if (atHigh == atLow)
            return atLow;
        const double h = Index - Lo;
        return (1.0 - h) * atLow + h * atHigh;
    }

    std::size_t Count;
    double Index, Lo;
    std::size_t Low;
};

} // namespace

double TStudySummary::Quantile(std::span<double> values, double p)
{
    std::size_t placed = 0;
    return Quantile(values, p, placed);
}

double TStudySummary::Quantile(std::span<double> values, double p, std::size_t& placed)
{
    const std::size_t n = values.size();
    if (n == 0)
        return std::numeric_limits<double>::quiet_NaN();
    const TTypeSeven rule(n, p);
    const std::size_t low = rule.Low;
    const auto lowAt = values.begin() + static_cast<std::ptrdiff_t>(low);
    // Positions before `placed` hold no value larger than those from it on
    // (an earlier, smaller share's selection): only the rest is searched.
    if (low + 1 != placed) {
        const auto from = low >= placed ? values.begin() + static_cast<std::ptrdiff_t>(placed) : values.begin();
        SelectNth(std::to_address(from), std::to_address(lowAt), values.data() + n);
        placed = low + 1;
    }
    if (rule.AtLowOnly())
        return *lowAt;
    return rule.Between(*lowAt, *std::min_element(lowAt + 1, values.end()));
}

void TStudySummary::Quantiles(std::span<double> values, std::span<double, 3> out)
{
    static_assert(std::size(kShares) == 3);
    const std::size_t n = values.size();
    if (n == 0) {
        std::fill(out.begin(), out.end(), std::numeric_limits<double>::quiet_NaN());
        return;
    }
    // The order statistics are the same whatever selects them; only the
    // search differs from three calls of Quantile. The median first splits
    // the values in two, and the outer shares search one half each. Each
    // placed position bounds the stretches between them, and the next order
    // statistic after a placed one is the least of its stretch.
    const TTypeSeven rules[] = {{n, kShares[0]}, {n, kShares[1]}, {n, kShares[2]}};
    const std::size_t placed[] = {rules[0].Low, rules[1].Low, rules[2].Low};
    auto place = [&](std::size_t at, std::size_t from, std::size_t to) {
        if (at >= from && at < to)
            SelectNth(values.data() + from, values.data() + at, values.data() + to);
    };
    place(placed[1], 0, n);
    place(placed[0], 0, placed[1]);
    place(placed[2], placed[1] + 1, n);
    for (std::size_t q = 0; q < 3; ++q) {
        const std::size_t low = placed[q];
        const double atLow = values[low];
        if (rules[q].AtLowOnly()) {
            out[q] = atLow;
            continue;
        }
        // The stretch after `low` ends at the next placed position.
        std::size_t end = n;
        for (const std::size_t other : placed)
            if (other > low)
                end = std::min(end, other);
        double atHigh = values[low + 1];
        for (std::size_t i = low + 2; i < end; ++i)
            if (values[i] < atHigh)
                atHigh = values[i];
        out[q] = rules[q].Between(atLow, atHigh);
    }
}

} // namespace quorvel
