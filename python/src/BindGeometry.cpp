// The building blocks on arrays: centroids, edges, quantiles, hull and area.

#include "Bindings.h"
#include "TArrayPatches.h"
#include "analysis/TCentroidTools.h"
#include "analysis/TQuantileTools.h"
#include "geometry/TPointTools.h"

#include <pybind11/numpy.h>

#include <limits>
#include <memory>

namespace py = pybind11;

namespace quorvel::python {

namespace {

using TArray = py::array_t<double, py::array::c_style | py::array::forcecast>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// (x, y) arrays of one value per column t of the populations: the series'
// point of year t, NaN for a year it lacks.
py::tuple ByYear(const TCentroids& series, std::size_t years)
{
    // ByYear builds one x and one y array with a slot per column of the populations and fills both
    // with NaN first, so any year the series has no entry for stays NaN. Each entry's year is then
    // used directly as the array index: with 4 years and entries for years 0 and 2, x is [x0, NaN,
    // x2, NaN].
    py::array_t<double> x(static_cast<py::ssize_t>(years));
    py::array_t<double> y(static_cast<py::ssize_t>(years));
    std::fill_n(x.mutable_data(), years, kNaN);
    std::fill_n(y.mutable_data(), years, kNaN);
    for (const auto& [year, point] : series.GetEntries()) {
        x.mutable_data()[year] = point.X();
        y.mutable_data()[year] = point.Y();
    }
    return py::make_tuple(x, y);
}

// x and y of n points, populations n x T (checked by the caller).
template <class Analysis>
py::tuple PerYear(const TArray& x, const TArray& y, const TArray& populations, Analysis&& analysis)
{
    // The year count comes from the populations' second dimension, and the patch count from x's
    // length.
    const auto years = static_cast<std::size_t>(populations.shape(1));
    std::unique_ptr<TCentroids> series;
    {
        // The GIL is released only while the patches are built and the analysis runs. ByYear
        // creates Python arrays, so it is called after this block, once the GIL is held again.
        py::gil_scoped_release release;
        const auto patches = TArrayPatches::Make(x.data(), y.data(), static_cast<std::size_t>(x.shape(0)),
                                                 populations.data(), years);
        series = analysis(*patches);
    }
    return ByYear(*series, years);
}

py::tuple WeightedCentroid(const TArray& x, const TArray& y, const TArray& populations)
{
    // The lambda adapts TCentroidTools::WeightedMeans to the Analysis callable that PerYear
    // expects.
    return PerYear(x, y, populations, [](const TPatches& patches) { return TCentroidTools::WeightedMeans(patches); });
}

py::tuple EdgeCentroid(const TArray& x, const TArray& y, const TArray& populations, double proportion, char axis,
                       bool fromLow)
{
    // proportion, axis and fromLow are captured by reference; the lambda is called inside PerYear,
    // before EdgeCentroid returns.
    return PerYear(x, y, populations, [&](const TPatches& patches) {
        return TCentroidTools::GetSubpopulationWeightedMeans(patches, proportion, axis, fromLow);
    });
}

// Shares x years: the quantile of x in each column of populations (n x T)
// at each share (checked by the caller); NaN for a year without population.
py::array_t<double> WeightedQuantile(const TArray& x, const TArray& populations, const TArray& shares)
{
    const auto years = static_cast<std::size_t>(populations.shape(1));
    const auto count = static_cast<std::size_t>(shares.shape(0));
    // The result is shares by years in row-major order, so the quantile for share k in year t is
    // at k * years + t. With 3 shares and 4 years, share 1 in year 2 is element 6.
    py::array_t<double> result({static_cast<py::ssize_t>(count), static_cast<py::ssize_t>(years)});
    double* out = result.mutable_data();
    {
        // The result array is allocated before the GIL is released, so only its raw buffer is
        // written here.
        py::gil_scoped_release release;
        // Only x matters for a quantile, so x is passed as both coordinates and the value is read
        // back from point.X().
        const auto patches = TArrayPatches::Make(x.data(), x.data(), static_cast<std::size_t>(x.shape(0)),
                                                 populations.data(), years);
        const auto series = TQuantileTools::GetWeightedQuantiles(
            *patches, std::vector<double>(shares.data(), shares.data() + count));
        // The result is set to NaN first, so a (share, year) pair that the series leaves out reads
        // NaN.
        std::fill_n(out, count * years, kNaN);
        for (std::size_t k = 0; k < count; ++k)
            for (const auto& [year, point] : series[k].GetEntries())
                out[k * years + static_cast<std::size_t>(year)] = point.X();
    }
    return result;
}

std::vector<TPoint> Points(const TArray& x, const TArray& y)
{
    std::vector<TPoint> points;
    // The points are read by index up to x's length, so y needs at least as many values as x.
    points.reserve(static_cast<std::size_t>(x.shape(0)));
    for (py::ssize_t i = 0; i < x.shape(0); ++i)
        points.emplace_back(x.data()[i], y.data()[i]);
    return points;
}

py::tuple ConvexHull(const TArray& x, const TArray& y)
{
    std::vector<TPoint> hull;
    {
        py::gil_scoped_release release;
        // The hull is computed without the GIL, and the output arrays are created only after it is
        // taken back.
        hull = TPointTools::FindConvexHull(Points(x, y));
    }
    py::array_t<double> hullX(static_cast<py::ssize_t>(hull.size()));
    py::array_t<double> hullY(static_cast<py::ssize_t>(hull.size()));
    for (std::size_t i = 0; i < hull.size(); ++i) {
        hullX.mutable_data()[i] = hull[i].X();
        hullY.mutable_data()[i] = hull[i].Y();
    }
    return py::make_tuple(hullX, hullY);
}

double McpArea(const TArray& x, const TArray& y)
{
    // The GIL stays released for the whole call, since no Python object is created here.
    py::gil_scoped_release release;
    // As GetMCPArea measures the occupied patches of a year.
    const std::vector<TPoint> hull = TPointTools::FindConvexHull(Points(x, y));
    // An empty hull gives area 0 without calling FindConvexPolygonArea.
    return hull.empty() ? 0.0 : TPointTools::FindConvexPolygonArea(hull);
}

} // namespace

void BindGeometry(py::module_& module)
{
    // Each module.def registers a function under its Python name, with its keyword arguments and
    // docstring.
    module.def("weighted_centroid", &WeightedCentroid, py::arg("x"), py::arg("y"), py::arg("populations"),
               "Weighted centroids of each column of populations (n x T), as (x, y) arrays.");
    module.def("edge_centroid", &EdgeCentroid, py::arg("x"), py::arg("y"), py::arg("populations"),
               py::arg("proportion"), py::arg("axis"), py::arg("from_low"),
               "Edge centroids of each column of populations (n x T), as (x, y) arrays.");
    module.def("weighted_quantile", &WeightedQuantile, py::arg("x"), py::arg("populations"), py::arg("shares"),
               "Weighted quantiles of x in each column of populations (n x T), shares x T.");
    module.def("convex_hull", &ConvexHull, py::arg("x"), py::arg("y"), "Corners of the convex hull, as (x, y) arrays.");
    module.def("mcp_area", &McpArea, py::arg("x"), py::arg("y"), "Area of the convex hull of the points.");
}

} // namespace quorvel::python
