/*
 * Parses and checks the text forms of the quorvel-metrics options into TMetricsOptions, throwing
 * std::invalid_argument with a one-line reason on bad input, and trims the per-file vectors to a
 * shard. The numbers are read with std::from_chars, so a leading '+' or whitespace is refused.
 */
#include "metrics/TMetricsOptions.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace quorvel {

namespace {

std::string Shortest(double value)
{
    // 24 characters hold the longest shortest form ("-2.2250738585072014e-308").
    char text[32];
    // Without a format, std::to_chars gives the shortest text that reads back as the same double,
    // so 0.1 is shown as 0.1 and not 0.10000000000000001.
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    if (error != std::errc())
        throw std::logic_error("TMetricsOptions: no room for the digits of a number");
    return std::string(text, end);
}

std::string_view Trim(std::string_view text)
{
    // Only spaces are trimmed, not tabs; empty or all-space text gives an empty view.
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace

TMetricsOptions::TValue TMetricsOptions::ParseValue(std::string_view text)
{
    for (const TValue value : {TValue::Mean, TValue::Min, TValue::Max})
        if (text == ValueName(value))
            return value;
    throw std::invalid_argument("the value must be mean, min or max, not \"" + std::string(text) + "\"");
}

std::string_view TMetricsOptions::ValueName(TValue value)
{
    switch (value) {
    case TValue::Min:
        return "min";
    case TValue::Max:
        return "max";
    case TValue::Mean:
        break;
    }
    return "mean";
}

int TMetricsOptions::ValueWord(TValue value)
{
    // A value line reads mean, standard deviation, minimum, maximum.
    switch (value) {
    // One-based: the mean is word 1, the minimum word 3 and the maximum word 4; word 2, the
    // standard deviation, is never picked.
    case TValue::Min:
        return 3;
    case TValue::Max:
        return 4;
    case TValue::Mean:
        break;
    }
    return 1;
}

std::vector<double> TMetricsOptions::ParseQuantiles(std::string_view text)
{
    std::vector<double> quantiles;
    // The loop runs while start <= size, so the text after the last comma is always read:
    // "0.05,0.5" gives two items, while a trailing comma or empty text gives an empty item, which
    // throws as no number.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view item = Trim(text.substr(start, comma - start));
        double value = 0.0;
        const char* end = item.data() + item.size();
        const auto [stop, error] = std::from_chars(item.data(), end, value);
        if (error != std::errc() || stop != end || item.empty())
            throw std::invalid_argument("quantile \"" + std::string(item) + "\" is not a number");
        quantiles.push_back(value);
        start = comma + 1;
    }
    CheckQuantiles(quantiles);
    return quantiles;
}

void TMetricsOptions::CheckQuantiles(const std::vector<double>& quantiles)
{
    if (quantiles.empty())
        throw std::invalid_argument("no quantile given");
    for (std::size_t i = 0; i < quantiles.size(); ++i) {
        // Written negated so that NaN, which fails both comparisons, is refused too.
        if (!(quantiles[i] > 0.0 && quantiles[i] < 1.0))
            throw std::invalid_argument("quantile " + Shortest(quantiles[i]) + " is not above 0 and below 1");
        // Compares only with the earlier entries and by exact equality: 0.5 and 0.50 parse to one
        // double and count as twice, while 0.5 and 0.5000001 do not.
        if (std::find(quantiles.begin(), quantiles.begin() + static_cast<std::ptrdiff_t>(i), quantiles[i]) !=
            quantiles.begin() + static_cast<std::ptrdiff_t>(i))
            throw std::invalid_argument("quantile " + Shortest(quantiles[i]) + " is given twice");
    }
}

void TMetricsOptions::SetAxis(std::string_view text)
{
    if (text == "x" || text == "X" || text == "y" || text == "Y") {
        Axis = text == "y" || text == "Y" ? 'Y' : 'X';
        Bearing.reset();
        return;
    }
    double bearing = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, bearing);
    // The negated range test also refuses NaN; -0 passes it, since it compares equal to 0.
    if (error != std::errc() || stop != end || text.empty() || !(bearing >= 0.0 && bearing < 360.0))
        throw std::invalid_argument("\"" + std::string(text) +
                                    "\" is not x, y or a compass bearing in degrees from 0 to below 360");
    // + 0.0 turns -0 into 0.
    Bearing = bearing + 0.0;
}

TMetricsOptions::TSmoothing TMetricsOptions::TSmoothing::Parse(std::string_view text)
{
    // Without a colon, kind is the whole text, so "sma" passes the kind test and is then refused
    // for its missing window.
    const auto colon = text.find(':');
    const std::string_view kind = text.substr(0, colon);
    TSmoothing smoothing;
    if (kind == "sma")
        smoothing.Kind = TKind::MovingAverage;
    else if (kind == "exp")
        smoothing.Kind = TKind::Exponential;
    else if (kind == "median")
        smoothing.Kind = TKind::Median;
    else
        throw std::invalid_argument("smoothing \"" + std::string(text) + "\" is not sma:W, exp:W or median:W");
    if (colon == std::string_view::npos)
        throw std::invalid_argument("smoothing \"" + std::string(text) + "\" lacks its window (" +
                                    std::string(kind) + ":W)");
    const std::string_view window = text.substr(colon + 1);
    const char* end = window.data() + window.size();
    // Parsed straight into the int32 Window: a value above 2147483647 gives result_out_of_range,
    // and "-3" or "0" parse but fail the >= 1 test.
    const auto [stop, error] = std::from_chars(window.data(), end, smoothing.Window);
    if (error != std::errc() || stop != end || window.empty() || smoothing.Window < 1)
        throw std::invalid_argument("smoothing window \"" + std::string(window) +
                                    "\" is not a whole number from 1 to 2147483647");
    return smoothing;
}

void TMetricsOptions::KeepFiles(std::size_t first, std::size_t last)
{
    // Per-file vectors that no study filled stay empty; LabelNames and Baselines are kept whole,
    // so the kept FileBaselines indices still point into Baselines.
    auto keep = [&](auto& perFile) {
        if (perFile.empty())
            return;
        // The tail goes first so that last still counts from the original start: first 2 and last
        // 5 of 8 files keep files 2, 3 and 4.
        perFile.erase(perFile.begin() + static_cast<std::ptrdiff_t>(last), perFile.end());
        perFile.erase(perFile.begin(), perFile.begin() + static_cast<std::ptrdiff_t>(first));
    };
    keep(Files);
    keep(Labels);
    keep(StartYears);
    keep(FileBaselines);
    keep(FileFailures);
}

std::string TMetricsOptions::TSmoothing::ToString() const
{
    switch (Kind) {
    case TKind::None:
        return std::string();
    case TKind::MovingAverage:
        return "sma:" + std::to_string(Window);
    case TKind::Exponential:
        return "exp:" + std::to_string(Window);
    case TKind::Median:
        return "median:" + std::to_string(Window);
    }
    return std::string();
}

} // namespace quorvel
