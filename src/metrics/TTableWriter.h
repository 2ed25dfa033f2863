#pragma once

#include "metrics/TMetricsOptions.h"
#include "metrics/TRangeMetrics.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Formats the tidy table: one row per file and year.
//
// CSV quotes a field that holds a comma, a quote or a line break (RFC 4180);
// TSV writes a tab, a line feed, a carriage return and a backslash in a file
// name as \t, \n, \r and \\; JSON Lines writes one object per row, keys in
// column order, and a byte of a file name that is no part of well-formed
// UTF-8 as \ufffd (JSON text is UTF-8; CSV and TSV keep the bytes). Numbers are the shortest text that reads back to the same
// double (std::to_chars), so the table is exact. A missing value (NaN) is an
// empty field, or null in JSON; infinities are inf and -inf, or null in JSON,
// which has no infinities.
class TTableWriter {
public:
    // `labelNames`: text columns after "file" (TMetricsOptions::LabelNames),
    // written like file names.
    TTableWriter(TMetricsOptions::TFormat format, std::vector<std::string> columnNames,
                 std::vector<std::string> labelNames = {});

    // The header line with its line feed; empty for JSON Lines.
    std::string Header() const;
    // Every row of one model; `labels` holds its values of the label
    // columns (missing ones are empty).
    std::string Rows(std::string_view file, const TModelMetrics& metrics,
                     const std::vector<std::string>& labels = {}) const;
    // The same, handed to `write` a few kilobytes at a time, so that the
    // text of a long model is never held whole.
    void WriteRows(std::string_view file, const TModelMetrics& metrics,
                   const std::function<void(std::string_view)>& write,
                   const std::vector<std::string>& labels = {}) const;

    static std::string FormatNumber(double value);
    // `text` as a field of `format`, quoted or escaped as a file name is.
    static void AppendField(TMetricsOptions::TFormat format, std::string& line, std::string_view text);

private:
    TMetricsOptions::TFormat format_;
    std::vector<std::string> columnNames_;
    std::vector<std::string> labelNames_;
};

} // namespace quorvel
