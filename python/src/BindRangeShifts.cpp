// range_shifts: the numbers of the Quorvel report.

#include "Bindings.h"
#include "TInterruptPoll.h"
#include "TModelReader.h"
#include "analysis/TCentroidTools.h"
#include "driver/TAnalysisRun.h"

#include <pybind11/numpy.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>

namespace py = pybind11;

namespace quorvel::python {

namespace {

// smoothing: 0 none, 1 simple moving average, 2 exponential. Returns
// (patches loaded, patches after cleaning or None, resolution, total years,
// initial x, initial y, years, x, y). Errors of the analysis (no year, a
// burn-in or window out of range) are ValueError with the report's message.
py::tuple RangeShifts(const py::bytes& pathBytes, TYear startYear, std::int32_t burnIn, std::int32_t threshold,
                      int smoothing, std::int32_t window)
{
    const std::string path = pathBytes;
    TRunSettings settings;
    settings.StartYear = startYear;
    settings.BurnIn = burnIn;
    settings.PatchSizeThreshold = threshold;
    settings.MovingAverageType = smoothing == 1   ? TRunSettings::TSmoothing::SimpleMovingAverage
                                 : smoothing == 2 ? TRunSettings::TSmoothing::Exponential
                                                  : TRunSettings::TSmoothing::None;
    settings.WindowSize = window;

    std::int32_t loaded = 0;
    std::optional<std::int32_t> kept;
    double resolution = 1.0;
    TAnalysisRun::TShifts result;
    {
        TInterruptPoll poll;
        py::gil_scoped_release release;
        auto patches = TModelReader::Load(path, startYear, poll);
        loaded = patches->GetNumPatches();
        if (threshold > 0) {
            patches = TCentroidTools::CleanPatches(std::move(patches), threshold);
            kept = patches->GetNumPatches();
        }
        resolution = patches->GetResolution();
        try {
            // The smoothing polls too: a long window can take seconds.
            result = TAnalysisRun::ComputeShifts(*patches, settings, std::ref(poll));
        } catch (const py::error_already_set&) {
            throw;
        } catch (const std::runtime_error& error) {
            throw std::invalid_argument(error.what());
        }
    }

    const auto& entries = result.Shifts->GetEntries();
    const auto count = static_cast<py::ssize_t>(entries.size());
    py::array_t<std::int32_t> years(count);
    py::array_t<double> x(count);
    py::array_t<double> y(count);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        years.mutable_data()[i] = entries[i].first;
        x.mutable_data()[i] = entries[i].second.X();
        y.mutable_data()[i] = entries[i].second.Y();
    }
    return py::make_tuple(loaded, kept ? py::object(py::int_(*kept)) : py::object(py::none()), resolution,
                          result.Centroids->GetNumYears(), result.Initial.X(), result.Initial.Y(), years, x, y);
}

} // namespace

void BindRangeShifts(py::module_& module)
{
    module.def("range_shifts", &RangeShifts, py::arg("path"), py::arg("start_year"), py::arg("burn_in"),
               py::arg("threshold"), py::arg("smoothing"), py::arg("window"),
               "The numbers of the Quorvel report of the MP file at path (bytes).");
}

} // namespace quorvel::python
