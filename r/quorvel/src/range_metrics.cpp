#include "interrupt.h"

#include "metrics/TMetricsTable.h"

#include <cpp11.hpp>

#include <cmath>
#include <string>
#include <vector>

using namespace quorvel;

// The metrics table as list(columns = named list of the columns after file
// and year, file = 1-based index of each row's file, year, messages =
// "FILE: text" of every failed file and every warning, in the tool's
// order); R names the files and warns.
// Options arrive checked but for the quantiles and the value, which the
// library checks as for the command line; `resolution` is NaN for each
// file's own and `smooth` empty for none. NaN cells become NA.
[[cpp11::register]] cpp11::list range_metrics_(cpp11::strings files, int start_year, int burn_in, int threshold,
                                               double resolution, std::string smooth, double edge, std::string axis,
                                               cpp11::doubles quantiles, std::string compare, int jobs,
                                               std::string value)
{
    TMetricsOptions options;
    for (const auto& file : files)
        options.Files.push_back(std::string(file));
    options.StartYear = start_year;
    options.BurnIn = burn_in;
    options.Threshold = threshold;
    if (!std::isnan(resolution))
        options.Resolution = resolution;
    if (!smooth.empty())
        options.Smoothing = TMetricsOptions::TSmoothing::Parse(smooth);
    options.Edge = edge;
    options.Axis = axis == "y" ? 'Y' : 'X';
    options.Quantiles.assign(quantiles.begin(), quantiles.end());
    TMetricsOptions::CheckQuantiles(options.Quantiles);
    options.Compare = compare;
    options.Jobs = static_cast<unsigned>(jobs);
    options.Value = TMetricsOptions::ParseValue(value);

    TMetricsTable::TTable table = TMetricsTable::Compute(options, CheckInterrupt);

    const auto rows = static_cast<R_xlen_t>(table.Years.size());
    cpp11::writable::integers fileIndex(rows), year(rows);
    const std::size_t columnCount = table.ColumnNames.size();
    cpp11::writable::list columns(static_cast<R_xlen_t>(columnCount));
    cpp11::writable::strings columnNames(static_cast<R_xlen_t>(columnCount));
    for (std::size_t c = 0; c < columnCount; ++c) {
        cpp11::writable::doubles values(rows);
        double* out = REAL(values);
        for (const double value : table.Columns[c])
            *out++ = std::isnan(value) ? NA_REAL : value;
        // Copied: free it before the next column is made.
        std::vector<double>().swap(table.Columns[c]);
        columns[static_cast<R_xlen_t>(c)] = values;
        columnNames[static_cast<R_xlen_t>(c)] = table.ColumnNames[c];
    }
    columns.names() = columnNames;
    R_xlen_t row = 0;
    for (const auto& file : table.Files) {
        for (std::size_t r = 0; r < file.Rows; ++r, ++row) {
            fileIndex[row] = static_cast<int>(file.Index) + 1;
            year[row] = table.Years[static_cast<std::size_t>(row)];
        }
    }
    cpp11::writable::strings messages;
    for (const std::string& message : table.Messages())
        messages.push_back(message);

    using namespace cpp11::literals;
    return cpp11::writable::list({"columns"_nm = columns, "file"_nm = fileIndex, "year"_nm = year,
                                  "messages"_nm = messages});
}
