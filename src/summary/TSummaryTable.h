#pragma once

#include "metrics/TMetricsOptions.h"

#include <cstddef>
#include <string>
#include <vector>

namespace quorvel {

// A summary table: text columns (the file, the labels), then numbers, one
// row each. Written in the formats and with the cell rules of the metrics
// table (shortest exact numbers, NaN an empty cell or null).
struct TSummaryTable {
    std::vector<std::string> TextNames;
    // Text[r][k]: text column k of row r.
    std::vector<std::vector<std::string>> Text;
    std::vector<std::string> NumberNames;
    // Numbers[c][r]: number column c of row r.
    std::vector<std::vector<double>> Numbers;

    std::size_t Rows() const { return Text.size(); }
    // Appends a row; `numbers` holds one value per number column.
    void AddRow(std::vector<std::string> text, const std::vector<double>& numbers);
    // The header (none in JSON Lines) and every row.
    std::string Format(TMetricsOptions::TFormat format) const;

    // The same a line at a time, for tables never held whole: the header
    // line (empty in JSON Lines), and a row of `text` and `numbers`
    // (numbers[c] the value of NumberNames[c]) appended to `out`.
    std::string Header(TMetricsOptions::TFormat format) const;
    void AppendRow(TMetricsOptions::TFormat format, const std::vector<std::string>& text, const double* numbers,
                   std::string& out) const;
};

} // namespace quorvel
