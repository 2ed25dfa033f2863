#pragma once

#include <cstddef>

namespace quorvel {

// The ordinary least squares line of y over t, fed one point at a time, so
// that a model measured in blocks gives the slope of all its years without
// holding them. Welford's updates of the means and of the centred sums of
// squares and products: no cancellation from sums of squares of calendar
// years.
class TStreamingSlope {
public:
    void Add(double t, double y);

    std::size_t Count() const { return count_; }
    // The slope, and its standard error sqrt(SSR / (n - 2) / Sxx); NaN with
    // fewer than `minimum` points or when every t is the same.
    double Slope(std::size_t minimum) const;
    double StandardError(std::size_t minimum) const;

private:
    std::size_t count_ = 0;
    double meanT_ = 0.0;
    double meanY_ = 0.0;
    double sxx_ = 0.0;
    double sxy_ = 0.0;
    double syy_ = 0.0;
};

} // namespace quorvel
