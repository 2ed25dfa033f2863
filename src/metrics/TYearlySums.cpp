/*
 * Accumulates each year's population sums over a patch model in one pass, and turns them into
 * centroids. The sums are the total population, the population-weighted x and y, the plain x and y
 * of occupied patches and the count of occupied patches. Of fills the columns, indexing each year
 * by its distance from First. WeightedMeans and Means read entry i as the sums of Years[i]. Where
 * a sum is not finite, they fall back to TCentroidTools' one-year computation from the model.
 */
#include "metrics/TYearlySums.h"

#include "analysis/TCentroidTools.h"

#include <cmath>
#include <limits>
#include <span>

namespace quorvel {

namespace {

// Coordinates of a year whose centroid does not exist: no population (zero total) or no occupied
// patch (zero count).
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

TYearlySums TYearlySums::Of(const TPatches& model)
{
    TYearlySums sums;
    // The year list fixes the length of every column. Entry i stands for year First + i here, and
    // for Years[i] in the mean methods.
    sums.Years = TCentroidTools::MakeYearList(model);
    const std::size_t size = sums.Years.size();
    // An empty model keeps empty columns and First 0, so both mean methods return centroids with
    // no years.
    if (size == 0)
        return sums;
    sums.First = sums.Years.front();
    // Each of the five sums starts at 0.0 with one entry per year, so that a year no run reaches
    // keeps zero sums.
    for (auto* column : {&sums.Total, &sums.WeightedX, &sums.WeightedY, &sums.MeanX, &sums.MeanY})
        column->assign(size, 0.0);
    sums.Count.assign(size, 0);
    // Patches are taken in the map's order, so each sum adds its terms in one fixed order and
    // repeated runs give identical values.
    for (const auto& [name, patch] : model.GetPatchMap()) {
        const double x = patch->GetX();
        const double y = patch->GetY();
        // Run by run and without a branch on the population: the adds of
        // one run go to separate years, so they vectorise. Adding +0.0 for
        // an empty patch changes no sum (none of them can be -0.0).
        patch->ForEachRun([&](TYear first, std::span<const double> run) {
            // The run's offset into the columns, subtracted in signed 64 bits. Example: First 2000
            // and a run starting in 2005 give at = 5, so run[i] lands on the entry of year 2005 +
            // i.
            const auto at = static_cast<std::size_t>(std::int64_t{first} - sums.First);
            double* const total = sums.Total.data() + at;
            double* const weightedX = sums.WeightedX.data() + at;
            double* const weightedY = sums.WeightedY.data() + at;
            double* const meanX = sums.MeanX.data() + at;
            double* const meanY = sums.MeanY.data() + at;
            std::int64_t* const count = sums.Count.data() + at;
            for (std::size_t i = 0; i < run.size(); ++i) {
                const double population = run[i];
                // Only a population above 0 makes a patch occupied; such a patch adds its plain
                // coordinates and 1 to the count, whatever its size.
                const bool present = population > 0.0;
                total[i] += population;
                weightedX[i] += x * population;
                weightedY[i] += y * population;
                meanX[i] += present ? x : 0.0;
                meanY[i] += present ? y : 0.0;
                count[i] += present ? 1 : 0;
            }
        });
    }
    return sums;
}

std::unique_ptr<TCentroids> TYearlySums::WeightedMeans(const TPatches& model) const
{
    auto centroids = std::make_unique<TCentroids>("");
    centroids->Reserve(Years.size());
    for (std::size_t i = 0; i < Years.size(); ++i) {
        // A NaN or infinite sum means the running sums overflowed. That year's weighted centroid
        // is then recomputed from the model by TCentroidTools instead of divided here.
        const bool finite = std::isfinite(WeightedX[i]) && std::isfinite(WeightedY[i]) && std::isfinite(Total[i]);
        // Example: Total 4, WeightedX 8 and WeightedY 12 give the point (2, 3). A zero total gives
        // NaN coordinates rather than dividing by zero.
        centroids->SetCoords(Years[i], !finite            ? TCentroidTools::WeightedMeans(model, Years[i])
                                       : Total[i] == 0.0 ? TPoint(kNaN, kNaN)
                                                         : TPoint(WeightedX[i] / Total[i], WeightedY[i] / Total[i]));
    }
    return centroids;
}

std::unique_ptr<TCentroids> TYearlySums::Means(const TPatches& model) const
{
    auto centroids = std::make_unique<TCentroids>("");
    centroids->Reserve(Years.size());
    for (std::size_t i = 0; i < Years.size(); ++i) {
        // Converted once for the two divisions below. The zero test uses the integer count.
        const auto count = static_cast<double>(Count[i]);
        const bool finite = std::isfinite(MeanX[i]) && std::isfinite(MeanY[i]);
        // Example: three occupied patches with MeanX 6 and MeanY 9 give (2, 3). A year without an
        // occupied patch gives NaN coordinates.
        centroids->SetCoords(Years[i], !finite        ? TCentroidTools::Means(model, Years[i])
                                       : Count[i] == 0 ? TPoint(kNaN, kNaN)
                                                       : TPoint(MeanX[i] / count, MeanY[i] / count));
    }
    return centroids;
}

} // namespace quorvel
