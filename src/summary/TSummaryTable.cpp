#include "summary/TSummaryTable.h"

#include "metrics/TTableWriter.h"

#include <cmath>
#include <stdexcept>

namespace quorvel {

void TSummaryTable::AddRow(std::vector<std::string> text, const std::vector<double>& numbers)
{
    if (text.size() != TextNames.size() || numbers.size() != NumberNames.size())
        throw std::logic_error("TSummaryTable: a row of another width than the table");
    if (Numbers.size() != NumberNames.size())
        Numbers.resize(NumberNames.size());
    Text.push_back(std::move(text));
    for (std::size_t c = 0; c < numbers.size(); ++c)
        Numbers[c].push_back(numbers[c]);
}

std::string TSummaryTable::Format(TMetricsOptions::TFormat format) const
{
    using TFormat = TMetricsOptions::TFormat;
    const bool json = format == TFormat::Jsonl;
    const char separator = format == TFormat::Tsv ? '\t' : ',';
    std::string out;
    if (!json) {
        bool first = true;
        for (const auto* names : {&TextNames, &NumberNames})
            for (const std::string& name : *names) {
                if (!first)
                    out += separator;
                first = false;
                out += name;
            }
        out += '\n';
    }
    for (std::size_t r = 0; r < Rows(); ++r) {
        bool first = true;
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
            TTableWriter::AppendField(format, out, Text[r][k]);
        }
        for (std::size_t c = 0; c < NumberNames.size(); ++c) {
            field(NumberNames[c]);
            const double value = Numbers[c][r];
            if (json && !std::isfinite(value))
                out += "null";
            else
                out += TTableWriter::FormatNumber(value);
        }
        if (json)
            out += first ? "{}" : "}";
        out += '\n';
    }
    return out;
}

} // namespace quorvel
