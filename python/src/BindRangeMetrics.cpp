// range_metrics: the quorvel-metrics table as arrays.

#include "Bindings.h"
#include "TInterruptPoll.h"
#include "TLoadError.h"
#include "metrics/TMetricsTable.h"
#include "study/TStudy.h"
#include "study/TStudyFile.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace quorvel::python {

namespace {

// Rows of all files, column by column: one array per column.
struct TColumns {
    py::list Names;
    py::array_t<std::int64_t> RowCounts;
    py::array_t<std::int32_t> Years;
    py::list Values;
};

// An array over the vector's values that owns the vector: the table's
// columns become the arrays without a copy.
template <typename T>
py::array_t<T> Adopt(std::vector<T>&& values)
{
    auto owner = std::make_unique<std::vector<T>>(std::move(values));
    const py::capsule base(owner.get(), [](void* vector) {
        const std::unique_ptr<std::vector<T>> owned(static_cast<std::vector<T>*>(vector));
    });
    const auto size = static_cast<py::ssize_t>(owner->size());
    T* data = owner.release()->data();
    return py::array_t<T>(size, data, base);
}

TColumns Concatenate(TMetricsTable::TTable&& table, const std::vector<std::string>& files)
{
    TColumns columns;
    const std::size_t fileCount = table.Files.size();
    columns.RowCounts = py::array_t<std::int64_t>(static_cast<py::ssize_t>(fileCount));
    for (std::size_t f = 0; f < fileCount; ++f) {
        columns.Names.append(DecodeText(files[table.Files[f].Index]));
        columns.RowCounts.mutable_data()[f] = static_cast<std::int64_t>(table.Files[f].Rows);
    }
    columns.Years = Adopt(std::move(table.Years));
    for (std::vector<double>& column : table.Columns)
        columns.Values.append(Adopt(std::move(column)));
    return columns;
}

// A study handed over as text: column names and the columns' values.
TStudyTable StudyTable(const std::vector<py::bytes>& names, const std::vector<std::vector<py::bytes>>& columns)
{
    std::vector<std::vector<std::string>> text;
    text.reserve(columns.size());
    for (const auto& column : columns)
        text.emplace_back(column.begin(), column.end());
    return TStudyFile::FromColumns(std::vector<std::string>(names.begin(), names.end()), text);
}

// (column names, analysed file names, their row counts, years, one array per
// column, what quorvel-metrics says about the files, label names, the labels
// of each analysed file, the failed files with their reasons). A baseline
// that cannot be read raises as read_mp would for it, and with `strict` so
// does the first file that fails. A study is a file (`studyPath`) or columns
// of text (`studyNames`, `studyColumns`).
py::tuple RangeMetrics(const py::iterable& files, std::size_t fileCount, TYear startYear, std::int32_t burnIn,
                       std::int32_t threshold, std::optional<double> resolution, const std::string& smooth,
                       double edge, const std::string& axis, const std::vector<double>& quantiles,
                       const std::optional<py::bytes>& compare, unsigned jobs, const std::vector<TYear>& startYears,
                       const py::bytes& label, const std::optional<py::bytes>& studyPath,
                       const std::vector<py::bytes>& studyNames,
                       const std::vector<std::vector<py::bytes>>& studyColumns, const py::bytes& baselineScenario,
                       bool strict, const std::string& value)
{
    TMetricsOptions options;
    options.StartYear = startYear;
    TStudyInputs inputs;
    // Each path as bytes, taken one at a time: no second list of them.
    inputs.Files.reserve(fileCount);
    for (const py::handle file : files)
        inputs.Files.push_back(file.cast<py::bytes>());
    inputs.StartYears = startYears;
    inputs.LabelTemplate = label;
    inputs.BaselineScenario = baselineScenario;
    if (studyPath)
        inputs.Study = TStudyFile::Read(*studyPath); // std::invalid_argument: ValueError
    else if (!studyNames.empty())
        inputs.Study = StudyTable(studyNames, studyColumns);
    TStudy::Resolve(std::move(inputs), options); // std::invalid_argument: ValueError
    options.Strict = strict;
    options.BurnIn = burnIn;
    options.Threshold = threshold;
    options.Resolution = resolution;
    if (!smooth.empty())
        options.Smoothing = TMetricsOptions::TSmoothing::Parse(smooth); // std::invalid_argument: ValueError
    options.Edge = edge;
    options.SetAxis(axis); // std::invalid_argument: ValueError
    TMetricsOptions::CheckQuantiles(quantiles); // std::invalid_argument: ValueError
    options.Quantiles = quantiles;
    if (compare)
        options.Compare = *compare;
    options.Jobs = jobs;
    options.Value = TMetricsOptions::ParseValue(value); // std::invalid_argument: ValueError

    TMetricsTable::TTable table;
    {
        // TMetricsTable polls every few milliseconds itself.
        TInterruptPoll poll(std::chrono::milliseconds(0));
        py::gil_scoped_release release;
        try {
            table = TMetricsTable::Compute(options, std::ref(poll));
        } catch (const py::error_already_set&) {
            throw;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::runtime_error& error) {
            // The only error of the run itself: "baseline FILE: reason".
            const std::string message = error.what();
            const std::string prefix = "baseline " + options.Compare + ": ";
            TLoadError load = TLoadError::Classify(
                options.Compare, message.compare(0, prefix.size(), prefix) == 0 ? message.substr(prefix.size()) : message);
            load.Message = "baseline " + load.Message;
            throw load;
        }
    }

    if (strict && !table.Failures.empty()) {
        const TMetricsTable::TFailure& failure = table.Failures.front();
        throw TLoadError::Classify(failure.File, failure.Reason);
    }

    py::list messages;
    for (const std::string& message : table.Messages(options.Files))
        messages.append(DecodeText(message));
    py::list labelNames;
    for (const std::string& name : table.LabelNames)
        labelNames.append(DecodeText(name));
    // Without label columns no empty list per file.
    py::list labels;
    if (!table.LabelNames.empty()) {
        for (const auto& file : table.Files) {
            py::list values;
            for (const std::string& text : options.Labels[file.Index])
                values.append(DecodeText(text));
            labels.append(values);
        }
    }
    py::list failures;
    for (const auto& failure : table.Failures)
        failures.append(py::make_tuple(DecodeText(failure.File), DecodeText(failure.Reason)));
    TColumns columns = Concatenate(std::move(table), options.Files);
    py::list names;
    for (const std::string& name : table.ColumnNames)
        names.append(name);
    return py::make_tuple(names, columns.Names, columns.RowCounts, columns.Years, columns.Values, messages,
                          labelNames, labels, failures);
}

} // namespace

void BindRangeMetrics(py::module_& module)
{
    module.def("range_metrics", &RangeMetrics, py::arg("files"), py::arg("file_count"), py::arg("start_year"), py::arg("burn_in"),
               py::arg("threshold"), py::arg("resolution"), py::arg("smooth"), py::arg("edge"), py::arg("axis"),
               py::arg("quantiles"), py::arg("compare"), py::arg("jobs"), py::arg("start_years"), py::arg("label"),
               py::arg("study_path"), py::arg("study_names"), py::arg("study_columns"), py::arg("baseline_scenario"),
               py::arg("strict"), py::arg("value"),
               "The quorvel-metrics table of the MP files (an iterable of bytes, file_count of them) as arrays.");
}

} // namespace quorvel::python
