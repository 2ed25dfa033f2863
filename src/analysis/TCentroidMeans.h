#pragma once

// What the source files of TCentroidTools share: the failure they report
// and the weighted mean that survives overflowing sums.

#include "model/TPoint.h"

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace quorvel::centroid_detail {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

[[noreturn]] inline void Fail(const std::string& message)
{
    throw std::runtime_error(message);
}

// The weighted mean of the terms that forEach hands to its callback as
// (x, y, weight), from terms scaled by powers of two so that no product and
// no sum can overflow: the way out when the plain sums do (coordinates or
// populations near the largest double), so that a mean that is itself
// representable comes out. Scaling by a power of two is exact; a term many
// orders below the largest may lose low bits as a subnormal number, too
// little to show in the mean. Empty when a term is not finite: then nothing
// better than the plain sums exists.
template <class ForEach>
std::optional<TPoint> ScaledWeightedMean(ForEach forEach)
{
    constexpr int kNone = std::numeric_limits<int>::min();
    int exponentX = kNone, exponentY = kNone, exponentW = kNone;
    bool finite = true;
    auto widen = [](int& exponent, double value) {
        if (value != 0.0)
            exponent = std::max(exponent, std::ilogb(value));
    };
    forEach([&](double x, double y, double weight) {
        finite = finite && std::isfinite(x) && std::isfinite(y) && std::isfinite(weight);
        widen(exponentX, x);
        widen(exponentY, y);
        widen(exponentW, weight);
    });
    if (!finite)
        return std::nullopt;
    // Every scaled magnitude below 1.
    auto scale = [&](int exponent) { return exponent == kNone ? 0 : exponent + 1; };
    const int scaleX = scale(exponentX), scaleY = scale(exponentY), scaleW = scale(exponentW);
    double sumX = 0.0, sumY = 0.0, total = 0.0;
    forEach([&](double x, double y, double weight) {
        const double w = std::ldexp(weight, -scaleW);
        sumX += std::ldexp(x, -scaleX) * w;
        sumY += std::ldexp(y, -scaleY) * w;
        total += w;
    });
    if (total == 0.0)
        return TPoint(kNaN, kNaN);
    return TPoint(std::ldexp(sumX / total, scaleX), std::ldexp(sumY / total, scaleY));
}

// sumX / total and sumY / total, the plain weighted mean as specified;
// where a sum has overflowed, the scaled mean of the same terms instead
// (forEach as for ScaledWeightedMean). NaN for a total of 0.
template <class ForEach>
TPoint MeanOfSums(double sumX, double sumY, double total, ForEach forEach)
{
    if (total == 0.0)
        return TPoint(kNaN, kNaN);
    const bool xFinite = std::isfinite(sumX) && std::isfinite(total);
    const bool yFinite = std::isfinite(sumY) && std::isfinite(total);
    if (xFinite && yFinite) [[likely]]
        return TPoint(sumX / total, sumY / total);
    const std::optional<TPoint> scaled = ScaledWeightedMean(forEach);
    return TPoint(xFinite || !scaled ? sumX / total : scaled->X(), yFinite || !scaled ? sumY / total : scaled->Y());
}

} // namespace quorvel::centroid_detail
