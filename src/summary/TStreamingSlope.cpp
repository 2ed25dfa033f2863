/*
 * Keeps the count, the means and the centred sums; Slope is Sxy/Sxx and the error uses the
 * residual Syy - Sxy²/Sxx.
 */
#include "summary/TStreamingSlope.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel {

void TStreamingSlope::Add(double t, double y)
{
    ++count_;
    const double n = static_cast<double>(count_);
    const double dt = t - meanT_;
    const double dy = y - meanY_;
    meanT_ += dt / n;
    meanY_ += dy / n;
    // The old deviation times the new one adds exactly this point's share of each centred sum.
    sxx_ += dt * (t - meanT_);
    sxy_ += dt * (y - meanY_);
    syy_ += dy * (y - meanY_);
}

double TStreamingSlope::Slope(std::size_t minimum) const
{
    if (count_ < minimum || count_ < 2 || !(sxx_ > 0.0))
        return std::numeric_limits<double>::quiet_NaN();
    return sxy_ / sxx_;
}

double TStreamingSlope::StandardError(std::size_t minimum) const
{
    // At least three points, so n - 2 is positive.
    if (count_ < std::max<std::size_t>(minimum, 3) || !(sxx_ > 0.0))
        return std::numeric_limits<double>::quiet_NaN();
    // Rounding can leave a perfect fit a hair below zero.
    const double residual = std::max(0.0, syy_ - sxy_ * sxy_ / sxx_);
    return std::sqrt(residual / static_cast<double>(count_ - 2) / sxx_);
}

} // namespace quorvel
