#include "summary/TSeriesSummary.h"
#include "summary/TTableSummaries.h"

#include <cpp11.hpp>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

using namespace quorvel;

namespace {

// The metrics table as R holds it (checked in R): files, the label columns
// (a named list of character vectors), the years and the metric columns (a
// named list of double vectors, NA for an empty cell). The columns are read
// in place; NA is NaN to the library.
TTableSummaries::TInput Input(cpp11::strings files, cpp11::list labels, cpp11::integers years, cpp11::list columns)
{
    TTableSummaries::TInput input;
    const R_xlen_t rows = files.size();
    input.Files.reserve(static_cast<std::size_t>(rows));
    for (const auto& file : files)
        input.Files.push_back(std::string(file));
    const cpp11::strings labelNames = labels.names();
    for (R_xlen_t k = 0; k < labels.size(); ++k) {
        input.LabelNames.push_back(std::string(labelNames[k]));
        const cpp11::strings values(labels[k]);
        std::vector<std::string>& out = input.Labels.emplace_back();
        out.reserve(static_cast<std::size_t>(rows));
        for (const auto& value : values)
            out.push_back(value == NA_STRING ? std::string() : std::string(value));
    }
    input.Years.assign(years.begin(), years.end());
    const cpp11::strings columnNames = columns.names();
    for (R_xlen_t c = 0; c < columns.size(); ++c) {
        input.ColumnNames.push_back(std::string(columnNames[c]));
        const cpp11::doubles values(columns[c]);
        input.Columns.emplace_back(REAL(values), static_cast<std::size_t>(values.size()));
    }
    return input;
}

// list(text = named list of character vectors, numbers = named list of
// double vectors, NaN as NA).
cpp11::list Output(const TSummaryTable& table)
{
    const auto rows = static_cast<R_xlen_t>(table.Rows());
    cpp11::writable::list text(static_cast<R_xlen_t>(table.TextNames.size()));
    cpp11::writable::strings textNames(static_cast<R_xlen_t>(table.TextNames.size()));
    for (std::size_t k = 0; k < table.TextNames.size(); ++k) {
        cpp11::writable::strings values(rows);
        for (R_xlen_t r = 0; r < rows; ++r)
            values[r] = table.Text[static_cast<std::size_t>(r)][k];
        text[static_cast<R_xlen_t>(k)] = values;
        textNames[static_cast<R_xlen_t>(k)] = table.TextNames[k];
    }
    text.names() = textNames;
    cpp11::writable::list numbers(static_cast<R_xlen_t>(table.NumberNames.size()));
    cpp11::writable::strings numberNames(static_cast<R_xlen_t>(table.NumberNames.size()));
    for (std::size_t c = 0; c < table.NumberNames.size(); ++c) {
        cpp11::writable::doubles values(rows);
        double* out = REAL(values);
        for (const double value : table.Numbers[c])
            *out++ = std::isnan(value) ? NA_REAL : value;
        numbers[static_cast<R_xlen_t>(c)] = values;
        numberNames[static_cast<R_xlen_t>(c)] = table.NumberNames[c];
    }
    numbers.names() = numberNames;
    using namespace cpp11::literals;
    return cpp11::writable::list({"text"_nm = text, "numbers"_nm = numbers});
}

} // namespace

[[cpp11::register]] cpp11::list model_summary_(cpp11::strings files, cpp11::list labels, cpp11::integers years,
                                               cpp11::list columns)
{
    return Output(TTableSummaries::ModelSummaries(Input(files, labels, years, columns)));
}

[[cpp11::register]] cpp11::list study_summary_(cpp11::strings files, cpp11::list labels, cpp11::integers years,
                                               cpp11::list columns)
{
    return Output(TTableSummaries::StudySummary(Input(files, labels, years, columns)));
}

// The figure's per-year statistics of many models' values, as quorvel-plot
// draws its medians and bands: list(year, count, q05, q25, q50, q75, q95).
// `years`: a list of integer vectors, `values` a list of double vectors of
// the same lengths (checked in R); NA is no value.
[[cpp11::register]] cpp11::list year_quantiles_(cpp11::list years, cpp11::list values)
{
    std::vector<cpp11::integers> yearVectors;
    std::vector<cpp11::doubles> valueVectors;
    std::vector<TSeriesSummary::TSeries> series;
    for (R_xlen_t m = 0; m < years.size(); ++m) {
        yearVectors.emplace_back(years[m]);
        valueVectors.emplace_back(values[m]);
        series.push_back({{INTEGER(yearVectors.back()), static_cast<std::size_t>(yearVectors.back().size())},
                          {REAL(valueVectors.back()), static_cast<std::size_t>(valueVectors.back().size())}});
    }
    const TYearQuantiles q = TSeriesSummary::Across(series);
    auto column = [](const auto& from) {
        cpp11::writable::doubles to(static_cast<R_xlen_t>(from.size()));
        for (std::size_t i = 0; i < from.size(); ++i)
            to[static_cast<R_xlen_t>(i)] = std::isnan(static_cast<double>(from[i])) ? NA_REAL
                                                                                      : static_cast<double>(from[i]);
        return to;
    };
    using namespace cpp11::literals;
    return cpp11::writable::list({"year"_nm = column(q.Years), "count"_nm = column(q.Count), "q05"_nm = column(q.Q05),
                                  "q25"_nm = column(q.Q25), "q50"_nm = column(q.Median), "q75"_nm = column(q.Q75),
                                  "q95"_nm = column(q.Q95)});
}
