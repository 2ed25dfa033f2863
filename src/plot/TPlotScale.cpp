/*
 * Turns a data interval into a drawable axis. TInterval gathers finite values, Padded widens them
 * to a nonempty range with a margin, Ticks picks a 1-2-5 step and stores its Decimals and
 * Exponent, and TTicks::Labels formats the ticks from those two fields, so labels match the step
 * only for ticks made by Ticks. Map then places any data value on the page linearly between the
 * two page ends.
 */
#include "plot/TPlotScale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>

namespace quorvel {

namespace {

constexpr const char* kMinus = "\xe2\x88\x92"; // U+2212 minus sign

} // namespace

void TInterval::Add(double value)
{
    // NaN and infinities are skipped, so an interval given only those stays empty (Lo +inf above
    // Hi -inf).
    if (std::isfinite(value)) {
        Lo = std::min(Lo, value);
        Hi = std::max(Hi, value);
    }
}

std::vector<std::string> TTicks::Labels() const
{
    std::vector<std::string> labels;
    labels.reserve(Values.size());
    // The choice holds for the whole axis: one over-long label turns every label scientific, so
    // all ticks share one notation.
    bool fixed = true;
    for (const double value : Values) {
        labels.push_back(TPlotScale::Label(value, Decimals));
        // Only digits count, not the point or the minus sign's bytes: 1e20 with 0 decimals has 21
        // digits and switches the axis.
        const auto digits = std::count_if(labels.back().begin(), labels.back().end(),
                                          [](char c) { return c >= '0' && c <= '9'; });
        fixed = fixed && static_cast<std::size_t>(digits) <= kMaxFixedDigits;
    }
    if (!fixed)
        for (std::size_t i = 0; i < Values.size(); ++i)
            labels[i] = TPlotScale::ScientificLabel(Values[i], Exponent);
    return labels;
}

TPlotScale::TPlotScale(double lo, double hi, double pageLo, double pageHi)
    : lo_(lo), hi_(hi), pageLo_(pageLo), pageHi_(pageHi)
{
}

double TPlotScale::Map(double value) const
{
    // Needs hi_ unequal to lo_. Example: lo 0, hi 10, page 100 to 50: value 4 maps to 100 + 0.4 *
    // -50 = 80.
    return pageLo_ + (value - lo_) / (hi_ - lo_) * (pageHi_ - pageLo_);
}

TInterval TPlotScale::Padded(TInterval data, bool fromZero)
{
    // An interval with no data becomes 0 to 1, so an empty axis can still be drawn.
    if (data.Empty())
        data = TInterval{0.0, 1.0};
    if (fromZero)
        data.Lo = std::min(data.Lo, 0.0);
    // A single value, e.g. 50 without fromZero: half = max(1, 5) = 5, giving 45 to 55, then the
    // margin of 0.4 gives 44.6 to 55.4.
    if (data.Span() == 0.0) {
        const double half = std::max(1.0, std::fabs(data.Lo) * 0.1);
        data.Lo -= fromZero && data.Lo == 0.0 ? 0.0 : half;
        data.Hi += half;
    }
    const double margin = data.Span() * 0.04;
    // Data below 0 under fromZero still get the margin below.
    if (!(fromZero && data.Lo == 0.0))
        data.Lo -= margin;
    data.Hi += margin;
    return data;
}

TTicks TPlotScale::Ticks(const TInterval& interval, std::size_t maxCount, bool integers)
{
    TTicks ticks;
    // A maxCount of 0 is treated as 1.
    maxCount = std::max<std::size_t>(maxCount, 1);
    const double span = interval.Span();
    // Zero, negative, NaN or infinite spans give no ticks.
    if (!(span > 0.0) || !std::isfinite(span))
        return ticks;
    // Up from the smallest step that could do, through 1, 2, 5, 10, 20, ...
    int exponent = static_cast<int>(std::floor(std::log10(span / static_cast<double>(maxCount)))) - 1;
    if (integers)
        exponent = std::max(exponent, 0);
    // Exactly 12 steps are tried, four decades of 1, 2, 5; if none fits, the ticks stay empty.
    // Example: 0 to 100 with maxCount 5 starts at exponent 0; steps 1, 2, 5, 10 and 20 give too
    // many ticks, 50 gives 0, 50, 100.
    for (int attempt = 0; attempt < 12; ++exponent) {
        for (const double mantissa : {1.0, 2.0, 5.0}) {
            ++attempt;
            const double step = mantissa * std::pow(10.0, exponent);
            const double first = std::ceil(interval.Lo / step);
            const double last = std::floor(interval.Hi / step);
            if (last - first + 1.0 > static_cast<double>(maxCount))
                continue;
            // Each tick is k * step rather than a running sum, so rounding errors do not add up
            // along the axis.
            for (double k = first; k <= last; ++k)
                ticks.Values.push_back(k * step);
            // A step of 0.2 (exponent -1) gives 1 decimal; steps of 1 or more give 0.
            ticks.Decimals = std::max(0, -exponent);
            ticks.Exponent = exponent;
            return ticks;
        }
    }
    return ticks;
}

std::string TPlotScale::Label(double value, int decimals)
{
    // A double has at most 309 digits before the point.
    std::string label(312 + static_cast<std::size_t>(std::max(decimals, 0)), '\0');
    // Only the magnitude is formatted; the sign is added afterwards as a true minus.
    const auto [end, error] = std::to_chars(label.data(), label.data() + label.size(), std::fabs(value),
                                            std::chars_format::fixed, decimals);
    if (error != std::errc())
        throw std::logic_error("TPlotScale::Label: no room for " + std::to_string(value));
    label.resize(static_cast<std::size_t>(end - label.data()));
    // The sign of a value that rounds to zero would print "-0".
    if (value < 0.0 && label.find_first_not_of("0.") != std::string::npos)
        label.insert(0, kMinus);
    return label;
}

std::string TPlotScale::ScientificLabel(double value, int stepExponent)
{
    // Zero would have no logarithm; it prints through Label as "0".
    if (value == 0.0 || !std::isfinite(value))
        return Label(value, 0);
    const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    // A double has 17 significant digits at most.
    const int decimals = std::clamp(exponent - stepExponent, 0, 16);
    // "d.<16 digits>e-308" at the longest.
    char text[32];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific, decimals);
    if (error != std::errc())
        throw std::logic_error("TPlotScale::ScientificLabel: no room for " + std::to_string(value));
    const std::string_view written(text, static_cast<std::size_t>(end - text));
    // Scientific output always has an exponent with its sign and at least two digits, so e + 1 and
    // e + 2 lie inside the text.
    const std::size_t e = written.find('e');
    std::string label(value < 0.0 ? kMinus : "");
    label += written.substr(0, e + 1);
    // The exponent's minus becomes the true minus; a plus is dropped.
    if (written[e + 1] == '-')
        label += kMinus;
    // "e+05" is "e5".
    const std::string_view digits = written.substr(e + 2);
    // At least one digit stays: "e+00" keeps its last "0", "e-05" becomes e, minus, "5".
    label += digits.substr(std::min(digits.find_first_not_of('0'), digits.size() - 1));
    return label;
}

} // namespace quorvel
