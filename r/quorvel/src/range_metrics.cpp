#include "interrupt.h"

#include "metrics/TMetricsTable.h"
#include "study/TStudy.h"
#include "study/TStudyFile.h"

#include <cpp11.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace quorvel;

// The metrics table as list(columns = named list of the columns after file
// and year, rows = the rows of each analysed file, year, messages =
// "FILE: text" of every failed file and every warning, in the tool's
// order); R names the files and warns.
// Options arrive checked but for the quantiles, the axis and the value, which the
// library checks as for the command line; `resolution` is NaN for each file's own and
// `smooth` empty for none. NaN cells become NA.
//
// A study: `start_years` holds one start year per entry of `files` (or
// none), `label` the label template, `study_path` a study file or
// `study` a data frame's columns as text (NA empty), `baseline_scenario`
// the scenario others are compared with; all empty for none. The result
// then names the analysed models (`files`, folders resolved), gives the
// label columns row by row (`labels`) and the failures (`failures`), and
// with `strict` it ends at the first failure, which is an error.
[[cpp11::register]] cpp11::list range_metrics_(cpp11::strings files, int start_year, int burn_in, int threshold,
                                               double resolution, std::string smooth, double edge, std::string axis,
                                               cpp11::doubles quantiles, std::string compare, int jobs,
                                               cpp11::integers start_years, std::string label,
                                               std::string study_path, cpp11::list study,
                                               std::string baseline_scenario, bool strict,
                                               std::string value)
{
    TMetricsOptions options;
    options.StartYear = start_year;
    TStudyInputs inputs;
    inputs.Files.reserve(static_cast<std::size_t>(files.size()));
    for (const auto& file : files)
        inputs.Files.push_back(std::string(file));
    inputs.StartYears.assign(start_years.begin(), start_years.end());
    inputs.LabelTemplate = label;
    inputs.BaselineScenario = baseline_scenario;
    if (!study_path.empty()) {
        inputs.Study = TStudyFile::Read(study_path);
    } else if (study.size() > 0) {
        // A data frame's columns as text, NA as an empty field.
        const cpp11::strings names(study.names());
        std::vector<std::vector<std::string>> columns;
        for (R_xlen_t c = 0; c < study.size(); ++c) {
            const cpp11::strings column(study[c]);
            std::vector<std::string>& text = columns.emplace_back(static_cast<std::size_t>(column.size()));
            for (R_xlen_t r = 0; r < column.size(); ++r)
                if (column[r] != NA_STRING)
                    text[static_cast<std::size_t>(r)] = std::string(column[r]);
        }
        inputs.Study = TStudyFile::FromColumns(std::vector<std::string>(names.begin(), names.end()), columns);
    }
    TStudy::Resolve(std::move(inputs), options);
    options.Strict = strict;
    options.BurnIn = burn_in;
    options.Threshold = threshold;
    if (!std::isnan(resolution))
        options.Resolution = resolution;
    if (!smooth.empty())
        options.Smoothing = TMetricsOptions::TSmoothing::Parse(smooth);
    options.Edge = edge;
    options.SetAxis(axis);
    options.Quantiles.assign(quantiles.begin(), quantiles.end());
    TMetricsOptions::CheckQuantiles(options.Quantiles);
    options.Compare = compare;
    options.Jobs = static_cast<unsigned>(jobs);
    options.Value = TMetricsOptions::ParseValue(value);

    TMetricsTable::TTable table = TMetricsTable::Compute(options, CheckInterrupt);
    if (strict && !table.Failures.empty())
        throw std::runtime_error(table.Failures.front().Message());

    const auto rows = static_cast<R_xlen_t>(table.Years.size());
    // The years and each column are freed once copied: at most one is held twice.
    cpp11::writable::integers year(rows);
    std::copy(table.Years.begin(), table.Years.end(), INTEGER(year));
    std::vector<TYear>().swap(table.Years);
    const std::size_t columnCount = table.ColumnNames.size();
    cpp11::writable::list columns(static_cast<R_xlen_t>(columnCount));
    cpp11::writable::strings columnNames(static_cast<R_xlen_t>(columnCount));
    for (std::size_t c = 0; c < columnCount; ++c) {
        const std::string& name = table.ColumnNames[c];
        // Counts and years are whole numbers: integers, as `year` is, made
        // here rather than converted in R, which would hold both.
        if (name == "reference_year" || name == "occupied_patches") {
            cpp11::writable::integers values(rows);
            int* out = INTEGER(values);
            for (const double value : table.Columns[c])
                *out++ = std::isnan(value) ? NA_INTEGER : static_cast<int>(value);
            columns[static_cast<R_xlen_t>(c)] = values;
        } else {
            cpp11::writable::doubles values(rows);
            double* out = REAL(values);
            for (const double value : table.Columns[c])
                *out++ = std::isnan(value) ? NA_REAL : value;
            columns[static_cast<R_xlen_t>(c)] = values;
        }
        // Copied: free it before the next column is made.
        std::vector<double>().swap(table.Columns[c]);
        columnNames[static_cast<R_xlen_t>(c)] = name;
    }
    columns.names() = columnNames;
    // The rows of each analysed file (none for a failed one): R repeats the
    // names from it, with no index per row.
    cpp11::writable::integers fileRows(static_cast<R_xlen_t>(options.Files.size()));
    std::fill(INTEGER(fileRows), INTEGER(fileRows) + options.Files.size(), 0);
    for (const auto& file : table.Files)
        INTEGER(fileRows)[static_cast<R_xlen_t>(file.Index)] = static_cast<int>(file.Rows);
    cpp11::writable::strings messages;
    for (const std::string& message : table.Messages(options.Files))
        messages.push_back(message);

    // The label columns, row by row.
    const std::size_t labelCount = table.LabelNames.size();
    cpp11::writable::list labels(static_cast<R_xlen_t>(labelCount));
    cpp11::writable::strings labelNames(static_cast<R_xlen_t>(labelCount));
    for (std::size_t l = 0; l < labelCount; ++l) {
        cpp11::writable::strings values(rows);
        R_xlen_t at = 0;
        for (const auto& file : table.Files)
            for (std::size_t r = 0; r < file.Rows; ++r)
                values[at++] = options.Labels[file.Index][l];
        labels[static_cast<R_xlen_t>(l)] = values;
        labelNames[static_cast<R_xlen_t>(l)] = table.LabelNames[l];
    }
    labels.names() = labelNames;
    cpp11::writable::strings analysed;
    for (const std::string& file : options.Files)
        analysed.push_back(file);
    cpp11::writable::strings failedFiles, reasons;
    for (const auto& failure : table.Failures) {
        failedFiles.push_back(failure.File);
        reasons.push_back(failure.Reason);
    }

    using namespace cpp11::literals;
    return cpp11::writable::list({"columns"_nm = columns, "rows"_nm = fileRows, "year"_nm = year,
                                  "messages"_nm = messages, "files"_nm = analysed, "labels"_nm = labels,
                                  "failures"_nm = cpp11::writable::list({"file"_nm = failedFiles,
                                                                         "reason"_nm = reasons})});
}
