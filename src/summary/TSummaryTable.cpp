/*
 * Holds a table column by column and writes it as TSV, comma-separated text or JSON Lines. AddRow
 * appends a row's text and numbers, Header and AppendRow give the text a line at a time, and
 * Format joins them for a table held whole. AppendRow reads its numbers from a plain array, so
 * rows can be streamed without filling the column vectors.
 */
#include "summary/TSummaryTable.h"

#include "metrics/TTableWriter.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace quorvel {

void TSummaryTable::AddRow(std::vector<std::string> text, const std::vector<double>& numbers)
{
    // Both widths must match the names set beforehand; a mismatch throws before anything is
    // appended, so the columns stay of equal length.
    if (text.size() != TextNames.size() || numbers.size() != NumberNames.size())
        throw std::logic_error("TSummaryTable: a row of another width than the table");
    // Numbers is empty in a new table, so the first row sizes it to one vector per number column.
    if (Numbers.size() != NumberNames.size())
        Numbers.resize(NumberNames.size());
    Text.push_back(std::move(text));
    for (std::size_t c = 0; c < numbers.size(); ++c)
        Numbers[c].push_back(numbers[c]);
}

std::string TSummaryTable::Header(TMetricsOptions::TFormat format) const
{
    if (format == TMetricsOptions::TFormat::Jsonl)
        return std::string();
    const char separator = format == TMetricsOptions::TFormat::Tsv ? '\t' : ',';
    std::string line;
    for (const auto* names : {&TextNames, &NumberNames})
        for (const std::string& name : *names) {
            if (!line.empty())
                line += separator;
            line += name;
        }
    line += '\n';
    return line;
}

void TSummaryTable::AppendRow(TMetricsOptions::TFormat format, const std::vector<std::string>& text,
                              const double* numbers, std::string& out) const
{
    const bool json = format == TMetricsOptions::TFormat::Jsonl;
    const char separator = format == TMetricsOptions::TFormat::Tsv ? '\t' : ',';
    bool first = true;
    // Writes what comes before a value: the quoted key in JSON, or else the separator before every
    // field but the first.
    auto field = [&](const std::string& name) {
        if (json) {
            out += first ? "{\"" : ",\"";
            out += name;
            out += "\":";
        } else if (!first) {
            out += separator;
        }
        first = false;
    };
    for (std::size_t k = 0; k < TextNames.size(); ++k) {
        field(TextNames[k]);
        TTableWriter::AppendField(format, out, text[k]);
    }
    for (std::size_t c = 0; c < NumberNames.size(); ++c) {
        field(NumberNames[c]);
        const double value = numbers[c];
        // NaN becomes an empty cell in text formats and null in JSON. Infinities are null only in
        // JSON, which has no literal for them; text gets to_chars' inf or -inf.
        if (std::isnan(value))
            out += json ? "null" : "";
        else if (json && std::isinf(value))
            out += "null";
        else {
            // The table's shortest exact text (TTableWriter::FormatNumber),
            // without a string per number.
            char digits[32];
            const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
            out.append(digits, end);
        }
    }
    // A table without columns still gives a JSON object, {}.
    if (json)
        out += first ? "{}" : "}";
    out += '\n';
}

std::string TSummaryTable::Format(TMetricsOptions::TFormat format) const
{
    std::string out = Header(format);
    // One buffer, refilled for each row from the column-major Numbers, gives AppendRow its array
    // of values.
    std::vector<double> row(NumberNames.size());
    for (std::size_t r = 0; r < Rows(); ++r) {
        for (std::size_t c = 0; c < row.size(); ++c)
            row[c] = Numbers[c][r];
        AppendRow(format, Text[r], row.data(), out);
    }
    return out;
}

} // namespace quorvel
