#include "plot/TPlotScale.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quorvel {

void TInterval::Add(double value)
{
    if (std::isfinite(value)) {
        Lo = std::min(Lo, value);
        Hi = std::max(Hi, value);
    }
}

std::vector<std::string> TTicks::Labels() const
{
    std::vector<std::string> labels;
    labels.reserve(Values.size());
    for (const double value : Values)
        labels.push_back(TPlotScale::Label(value, Decimals));
    return labels;
}

TPlotScale::TPlotScale(double lo, double hi, double pageLo, double pageHi)
    : lo_(lo), hi_(hi), pageLo_(pageLo), pageHi_(pageHi)
{
}

double TPlotScale::Map(double value) const
{
    return pageLo_ + (value - lo_) / (hi_ - lo_) * (pageHi_ - pageLo_);
}

TInterval TPlotScale::Padded(TInterval data, bool fromZero)
{
    if (data.Empty())
        data = TInterval{0.0, 1.0};
    if (fromZero)
        data.Lo = std::min(data.Lo, 0.0);
    if (data.Span() == 0.0) {
        const double half = std::max(1.0, std::fabs(data.Lo) * 0.1);
        data.Lo -= fromZero && data.Lo == 0.0 ? 0.0 : half;
        data.Hi += half;
    }
    const double margin = data.Span() * 0.04;
    if (!(fromZero && data.Lo == 0.0))
        data.Lo -= margin;
    data.Hi += margin;
    return data;
}

TTicks TPlotScale::Ticks(const TInterval& interval, std::size_t maxCount, bool integers)
{
    TTicks ticks;
    maxCount = std::max<std::size_t>(maxCount, 1);
    const double span = interval.Span();
    if (!(span > 0.0) || !std::isfinite(span))
        return ticks;
    // Up from the smallest step that could do, through 1, 2, 5, 10, 20, ...
    int exponent = static_cast<int>(std::floor(std::log10(span / static_cast<double>(maxCount)))) - 1;
    if (integers)
        exponent = std::max(exponent, 0);
    for (int attempt = 0; attempt < 12; ++exponent) {
        for (const double mantissa : {1.0, 2.0, 5.0}) {
            ++attempt;
            const double step = mantissa * std::pow(10.0, exponent);
            const double first = std::ceil(interval.Lo / step);
            const double last = std::floor(interval.Hi / step);
            if (last - first + 1.0 > static_cast<double>(maxCount))
                continue;
            for (double k = first; k <= last; ++k)
                ticks.Values.push_back(k * step);
            ticks.Decimals = std::max(0, -exponent);
            return ticks;
        }
    }
    return ticks;
}

std::string TPlotScale::Label(double value, int decimals)
{
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::fixed,
                                            decimals);
    std::string label(text, error == std::errc() ? end : text);
    // The sign of a value that rounds to zero would print "-0".
    if (value < 0.0 && label.find_first_not_of("0.") != std::string::npos)
        label.insert(0, "\xe2\x88\x92"); // U+2212 minus sign
    return label;
}

} // namespace quorvel
