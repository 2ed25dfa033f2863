/*
 * Smooths centroid series and plain value series, with windowed moving averages and medians
 * delegated to TWindowSmoothing and exponential smoothing done here. The windowed forms check the
 * window, smooth x and y as separate series and store each result under the middle year of its
 * window. The exponential forms keep the first value and give one value per input entry.
 */
#include "analysis/TCentroidTools.h"

#include "analysis/TCentroidMeans.h"
#include "analysis/TWindowSmoothing.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

using namespace centroid_detail;

namespace {

void RequireWindow(std::int32_t window, const char* operation)
{
    // Only windows of 1 or more pass, checked before each caller casts the window to size_t.
    if (window < 1)
        Fail(std::string(operation) + ": smoothing window " + std::to_string(window) + " is below 1");
}

} // namespace

// ---------------------------------------------------------------------------
// Smoothing

namespace {

// A windowed smoother of TWindowSmoothing applied to x and y on their own,
// the value of each window stored under its middle year.
template <typename Smoother>
std::unique_ptr<TCentroids> SmoothCoordinates(const TCentroids& centroids, std::int32_t window, Smoother smoother)
{
    const auto& entries = centroids.GetEntries();
    const auto w = static_cast<std::size_t>(window);
    auto smoothed = std::make_unique<TCentroids>("");
    // A window longer than the series gives an empty result.
    if (w > entries.size())
        return smoothed;
    std::vector<double> xs, ys;
    xs.reserve(entries.size());
    ys.reserve(entries.size());
    for (const auto& [year, point] : entries) {
        xs.push_back(point.X());
        ys.push_back(point.Y());
    }
    const std::vector<double> sx = smoother(xs, w);
    // The raw x values are released before y is smoothed, so they are not held alongside both
    // results.
    xs = {};
    const std::vector<double> sy = smoother(ys, w);
    ys = {};
    // Value i goes under the year of entry i + middle. Window 5 has middle 2, so value 0 is stored
    // under the third year; an even window such as 4 takes the lower middle, 1.
    const std::size_t middle = (w - 1) / 2;
    smoothed->Reserve(sx.size());
    for (std::size_t i = 0; i < sx.size(); ++i)
        smoothed->SetCoords(entries[i + middle].first, TPoint(sx[i], sy[i]));
    return smoothed;
}

} // namespace

std::unique_ptr<TCentroids> TCentroidTools::MovingAverage(const TCentroids& centroids, std::int32_t window,
                                                          const TCheckpoint& checkpoint)
{
    RequireWindow(window, "Moving average");
    return SmoothCoordinates(centroids, window, [&](const std::vector<double>& values, std::size_t w) {
        return TWindowSmoothing::MovingAverages(values, w, checkpoint);
    });
}

std::unique_ptr<TCentroids> TCentroidTools::MedianSmoothing(const TCentroids& centroids, std::int32_t window,
                                                            const TCheckpoint& checkpoint)
{
    RequireWindow(window, "Median smoothing");
    return SmoothCoordinates(centroids, window, [&](const std::vector<double>& values, std::size_t w) {
        return TWindowSmoothing::Medians(values, w, checkpoint);
    });
}

std::unique_ptr<TCentroids> TCentroidTools::ExponentialSmoothing(const TCentroids& centroids, double alpha)
{
    const auto& entries = centroids.GetEntries();
    auto smoothed = std::make_unique<TCentroids>("");
    smoothed->Reserve(entries.size());
    if (entries.empty())
        return smoothed;
    TPoint previous = entries.front().second;
    smoothed->SetCoords(entries.front().first, previous);
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const TPoint& observed = entries[i].second;
        // Moves alpha of the way from the smoothed value to the observation: previous 10, observed
        // 20 and alpha 0.3 give 13. Alpha 1 follows the series and alpha 0 holds the first point.
        previous = TPoint((observed.X() - previous.X()) * alpha + previous.X(),
                          (observed.Y() - previous.Y()) * alpha + previous.Y());
        smoothed->SetCoords(entries[i].first, previous);
    }
    return smoothed;
}

std::vector<double> TCentroidTools::MovingAverageSmoothing(std::vector<double> values, std::int32_t window,
                                                           const TCheckpoint& checkpoint)
{
    RequireWindow(window, "Moving average");
    // There are no years here, so the smoother's output is returned with no middle-year alignment.
    return TWindowSmoothing::MovingAverages(values, static_cast<std::size_t>(window), checkpoint);
}

std::vector<double> TCentroidTools::ExponentialSmoothing(std::vector<double> values, double alpha)
{
    // values[i - 1] is already smoothed when step i reads it, giving the same recursion as the
    // centroid form, worked in place on the parameter.
    for (std::size_t i = 1; i < values.size(); ++i)
        values[i] = (values[i] - values[i - 1]) * alpha + values[i - 1];
    return values;
}

} // namespace quorvel
