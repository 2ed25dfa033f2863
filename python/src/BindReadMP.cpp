// read_mp: a model as arrays.

#include "Bindings.h"
#include "TInterruptPoll.h"
#include "TModelReader.h"
#include "analysis/TCentroidTools.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <limits>

namespace py = pybind11;

namespace quorvel::python {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Row i of `out` (years wide, from `firstYear`) gets patch i's populations,
// NaN where the patch holds none.
void FillPopulations(const TPatches& patches, TYear firstYear, std::size_t years, double* out)
{
    for (const auto& [name, patch] : patches.GetPatchMap()) {
        std::size_t next = 0;
        patch->ForEachYear([&](TYear year, double population) {
            const auto column = static_cast<std::size_t>(std::int64_t{year} - firstYear);
            for (; next < column; ++next)
                out[next] = kNaN;
            out[next++] = population;
        });
        for (; next < years; ++next)
            out[next] = kNaN;
        out += years;
    }
}

// (names, x, y, years, populations, resolution); patches in name order.
py::tuple ReadMP(const py::bytes& pathBytes, TYear startYear)
{
    const std::string path = pathBytes;
    std::unique_ptr<TPatches> patches;
    std::vector<TYear> yearList;
    {
        TInterruptPoll poll;
        py::gil_scoped_release release;
        patches = TModelReader::Load(path, startYear, poll);
        yearList = TCentroidTools::MakeYearList(*patches);
    }

    const auto count = static_cast<py::ssize_t>(patches->GetNumPatches());
    const auto yearCount = static_cast<py::ssize_t>(yearList.size());
    py::list names(count);
    py::array_t<double> x(count);
    py::array_t<double> y(count);
    py::array_t<std::int32_t> years(yearCount);
    // Allocated once and filled in place: the only copy of the populations.
    py::array_t<double> populations({count, yearCount});
    double* xs = x.mutable_data();
    double* ys = y.mutable_data();
    std::size_t i = 0;
    for (const auto& [name, patch] : patches->GetPatchMap()) {
        names[i] = DecodeText(name);
        xs[i] = patch->GetX();
        ys[i] = patch->GetY();
        ++i;
    }
    std::copy(yearList.begin(), yearList.end(), years.mutable_data());
    const double resolution = patches->GetResolution();
    double* out = populations.mutable_data();
    {
        py::gil_scoped_release release;
        if (!yearList.empty())
            FillPopulations(*patches, yearList.front(), yearList.size(), out);
        patches.reset();
    }
    return py::make_tuple(names, x, y, years, populations, resolution);
}

} // namespace

void BindReadMP(py::module_& module)
{
    module.def("read_mp", &ReadMP, py::arg("path"), py::arg("start_year"),
               "(names, x, y, years, populations, resolution) of the MP file at path (bytes).");
}

} // namespace quorvel::python
