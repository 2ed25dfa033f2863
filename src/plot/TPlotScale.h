#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace quorvel {

// The values a panel's axis must show; finite values only.
struct TInterval {
    double Lo = std::numeric_limits<double>::infinity();
    double Hi = -std::numeric_limits<double>::infinity();

    void Add(double value);
    bool Empty() const { return Lo > Hi; }
    double Span() const { return Hi - Lo; }
};

struct TTicks {
    std::vector<double> Values;
    int Decimals = 0;
    // The step is 1, 2 or 5 times ten to this.
    int Exponent = 0;

    // With Decimals decimals; in scientific notation for the whole axis
    // when any would need more than kMaxFixedDigits digits (values near
    // 1e100 or 1e-300), where more digits say nothing.
    std::vector<std::string> Labels() const;

    static constexpr std::size_t kMaxFixedDigits = 16;
};

// A linear map from an axis' data interval to a stretch of the page, and
// the choices of the axis: its padded interval and its ticks.
class TPlotScale {
public:
    TPlotScale() = default;
    // `lo` is drawn at `pageLo` and `hi` at `pageHi` (which may be smaller:
    // the page's y grows downwards).
    TPlotScale(double lo, double hi, double pageLo, double pageHi);

    double Map(double value) const;
    double Lo() const { return lo_; }
    double Hi() const { return hi_; }

    // The data interval made fit to draw: never empty or of zero width,
    // widened by 4 % on each side so that lines keep off the frame; with
    // `fromZero` it reaches down to 0 and is not widened below 0.
    static TInterval Padded(TInterval data, bool fromZero);

    // Ticks at a step of 1, 2 or 5 times a power of ten inside the
    // interval: the finest step that gives at most `maxCount` ticks
    // (at least 1). `integers` keeps the step a whole number (years).
    static TTicks Ticks(const TInterval& interval, std::size_t maxCount, bool integers);

    // `value` with `decimals` decimals and a true minus sign; never "-0".
    static std::string Label(double value, int decimals);
    // `value` as "1.5e100" or "2e-300" (with true minus signs), with as
    // many decimals as a tick at a step of ten to `stepExponent` needs.
    static std::string ScientificLabel(double value, int stepExponent);

private:
    double lo_ = 0.0, hi_ = 1.0;
    double pageLo_ = 0.0, pageHi_ = 1.0;
};

} // namespace quorvel
