// model_summary and study_summary: the summaries of a range_metrics table.

#include "Bindings.h"
#include "summary/TSeriesSummary.h"
#include "summary/TTableSummaries.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace py = pybind11;

namespace quorvel::python {

namespace {

using TDoubles = py::array_t<double, py::array::c_style | py::array::forcecast>;
using TYears = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>;

// (text column names, text columns as lists of str, number column names,
// number columns as arrays) of the summary of the table: the file and label
// cells of each row as bytes (os.fsencode), the years and the metric
// columns as arrays. The package checks the shapes.
py::tuple Summary(bool study, const std::vector<py::bytes>& files, const std::vector<std::string>& labelNames,
                  const std::vector<std::vector<py::bytes>>& labels, const TYears& years,
                  const std::vector<std::string>& columnNames, const std::vector<TDoubles>& columns)
{
    // The Python arguments are copied into a TTableSummaries::TInput before the GIL is released:
    // file cells are bytes and label rows are lists of bytes, one list per row.
    TTableSummaries::TInput input;
    input.LabelNames = labelNames;
    input.Files.assign(files.begin(), files.end());
    for (const auto& label : labels)
        input.Labels.emplace_back(label.begin(), label.end());
    input.Years.assign(years.data(), years.data() + years.size());
    input.ColumnNames = columnNames;
    // Each column is built from its array's data pointer and length.
    for (const TDoubles& column : columns)
        input.Columns.emplace_back(column.data(), static_cast<std::size_t>(column.size()));

    TSummaryTable table;
    {
        py::gil_scoped_release release;
        // The study flag picks the summary: StudySummary for study_summary, ModelSummaries for
        // model_summary.
        table = study ? TTableSummaries::StudySummary(input) : TTableSummaries::ModelSummaries(input);
    }
    py::list text;
    // table.Text holds rows of cells, so it is turned into one list per text column. With 2 rows
    // and text names ["file", "scenario"], the second list is [row0[1], row1[1]].
    for (std::size_t k = 0; k < table.TextNames.size(); ++k) {
        py::list column;
        for (const auto& row : table.Text)
            column.append(DecodeText(row[k]));
        text.append(column);
    }
    py::list numbers;
    // Each numeric column is copied into a new array that Python owns.
    for (std::vector<double>& column : table.Numbers) {
        TDoubles values(static_cast<py::ssize_t>(column.size()));
        std::copy(column.begin(), column.end(), values.mutable_data());
        numbers.append(values);
    }
    // A table without rows still has its columns, each empty.
    if (table.Numbers.empty())
        for (std::size_t c = 0; c < table.NumberNames.size(); ++c)
            numbers.append(TDoubles(0));
    // The column names are returned together with their columns, text columns first and numeric
    // columns after.
    return py::make_tuple(table.TextNames, text, table.NumberNames, numbers);
}

// ToArray copies a vector into a new one-dimensional float array.
TDoubles ToArray(const std::vector<double>& values)
{
    TDoubles array(static_cast<py::ssize_t>(values.size()));
    std::copy(values.begin(), values.end(), array.mutable_data());
    return array;
}

// The figure's per-year statistics of many models' values (the code
// quorvel-plot draws its medians and bands from).
py::tuple YearQuantiles(const std::vector<TYears>& years, const std::vector<TDoubles>& values)
{
    // Models pair up by position, so the i-th year array goes with the i-th value array.
    if (years.size() != values.size())
        throw std::invalid_argument("year_quantiles: as many year arrays as value arrays are needed");
    std::vector<TSeriesSummary::TSeries> series;
    for (std::size_t m = 0; m < years.size(); ++m) {
        // Each model needs exactly one value per year. The message names the model by its position
        // in the list.
        if (years[m].size() != values[m].size())
            throw std::invalid_argument("year_quantiles: model " + std::to_string(m) +
                                        " has not as many values as years");
        // Each series points into the caller's arrays, which stay alive through the years and
        // values vectors until Across returns.
        series.push_back({{years[m].data(), static_cast<std::size_t>(years[m].size())},
                          {values[m].data(), static_cast<std::size_t>(values[m].size())}});
    }
    TYearQuantiles q;
    {
        py::gil_scoped_release release;
        // Across runs without the GIL because the series refer only to raw buffers.
        q = TSeriesSummary::Across(series);
    }
    // Count is converted to a vector of doubles so that all seven results go through the same
    // ToArray.
    return py::make_tuple(ToArray(q.Years), ToArray(std::vector<double>(q.Count.begin(), q.Count.end())),
                          ToArray(q.Q05), ToArray(q.Q25), ToArray(q.Median), ToArray(q.Q75), ToArray(q.Q95));
}

} // namespace

void BindSummary(py::module_& module)
{
    module.def("year_quantiles", &YearQuantiles, py::arg("years"), py::arg("values"),
               "Per year of any model: the year, how many models have a value, and the 5, 25, 50, 75 and 95 % "
               "quantiles (type 7) of those values.");
    // model_summary and study_summary differ only in the study flag they pass to Summary.
    module.def(
        "model_summary",
        [](const std::vector<py::bytes>& files, const std::vector<std::string>& labelNames,
           const std::vector<std::vector<py::bytes>>& labels, const TYears& years,
           const std::vector<std::string>& columnNames, const std::vector<TDoubles>& columns) {
            return Summary(false, files, labelNames, labels, years, columnNames, columns);
        },
        py::arg("files"), py::arg("label_names"), py::arg("labels"), py::arg("years"), py::arg("column_names"),
        py::arg("columns"), "One row per model of a metrics table.");
    // study_summary passes true, which gives one row per scenario and year, as its docstring says.
    module.def(
        "study_summary",
        [](const std::vector<py::bytes>& files, const std::vector<std::string>& labelNames,
           const std::vector<std::vector<py::bytes>>& labels, const TYears& years,
           const std::vector<std::string>& columnNames, const std::vector<TDoubles>& columns) {
            return Summary(true, files, labelNames, labels, years, columnNames, columns);
        },
        py::arg("files"), py::arg("label_names"), py::arg("labels"), py::arg("years"), py::arg("column_names"),
        py::arg("columns"), "One row per scenario and year of a metrics table.");
}

} // namespace quorvel::python
