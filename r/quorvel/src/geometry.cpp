#include "analysis/TCentroidTools.h"
#include "analysis/TQuantileTools.h"
#include "geometry/TPointTools.h"

#include <cpp11.hpp>

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

using namespace quorvel;

namespace {

// One patch per point, holding its weight in year 0; a point whose weight
// is NA or NaN holds no year, as a patch without a value. The library visits
// patches in name order, so names of equal width that count up keep the
// order of the vectors: sums are formed in vector order and ties in the
// edge order are broken by position.
std::unique_ptr<TPatches> PatchesOf(const cpp11::doubles& x, const cpp11::doubles& y, const cpp11::doubles& w)
{
    auto patches = std::make_unique<TPatches>();
    for (R_xlen_t i = 0; i < x.size(); ++i) {
        // 20 digits hold any R length.
        char name[24];
        const int length = std::snprintf(name, sizeof name, "%020lld", static_cast<long long>(i));
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof name)
            throw std::logic_error("PatchesOf: no room for a point's name");
        auto patch = std::make_unique<TPatch>(name, std::string(), x[i], y[i]);
        if (!std::isnan(w[i]))
            patch->SetYear(0, w[i]);
        patches->AddPatch(std::move(patch));
    }
    return patches;
}

cpp11::writable::doubles PointOf(const TPoint& point)
{
    using namespace cpp11::literals;
    return cpp11::writable::doubles({"x"_nm = point.X(), "y"_nm = point.Y()});
}

} // namespace

[[cpp11::register]] cpp11::doubles weighted_centroid_(cpp11::doubles x, cpp11::doubles y, cpp11::doubles w)
{
    return PointOf(TCentroidTools::WeightedMeans(*PatchesOf(x, y, w), 0));
}

[[cpp11::register]] cpp11::doubles edge_centroid_(cpp11::doubles x, cpp11::doubles y, cpp11::doubles w,
                                                  double proportion, std::string axis, bool from_low)
{
    const auto series = TCentroidTools::GetSubpopulationWeightedMeans(*PatchesOf(x, y, w), proportion,
                                                                      axis == "y" ? 'Y' : 'X', from_low);
    return PointOf(series->YearExists(0) ? series->GetCoords(0) : TPoint(R_NaN, R_NaN));
}

// Quantiles of x weighted by w at each share of p (checked by the caller),
// NaN without positive weight.
[[cpp11::register]] cpp11::doubles weighted_quantile_(cpp11::doubles x, cpp11::doubles w, cpp11::doubles p)
{
    const auto series =
        TQuantileTools::GetWeightedQuantiles(*PatchesOf(x, x, w), std::vector<double>(p.begin(), p.end()));
    cpp11::writable::doubles result(p.size());
    for (R_xlen_t k = 0; k < p.size(); ++k) {
        const TCentroids& quantile = series[static_cast<std::size_t>(k)];
        result[k] = quantile.YearExists(0) ? quantile.GetCoords(0).X() : R_NaN;
    }
    return result;
}

// 1-based positions of the hull's corners in the input, counterclockwise
// from the lowest point; of equal points the first.
[[cpp11::register]] cpp11::integers convex_hull_(cpp11::doubles x, cpp11::doubles y)
{
    std::vector<TPoint> points;
    points.reserve(static_cast<std::size_t>(x.size()));
    for (R_xlen_t i = 0; i < x.size(); ++i)
        points.emplace_back(x[i], y[i]);
    const std::vector<TPoint> hull = TPointTools::FindConvexHull(points);
    cpp11::writable::integers corners(static_cast<R_xlen_t>(hull.size()));
    for (std::size_t c = 0; c < hull.size(); ++c) {
        std::size_t i = 0;
        while (i < points.size() && !(points[i] == hull[c]))
            ++i;
        corners[static_cast<R_xlen_t>(c)] = static_cast<int>(i) + 1;
    }
    return corners;
}

[[cpp11::register]] double mcp_area_(cpp11::doubles x, cpp11::doubles y)
{
    // Weight 1 marks every point occupied.
    cpp11::writable::doubles ones(x.size());
    for (R_xlen_t i = 0; i < x.size(); ++i)
        ones[i] = 1.0;
    return TCentroidTools::GetMCPArea(*PatchesOf(x, y, ones), 0);
}
