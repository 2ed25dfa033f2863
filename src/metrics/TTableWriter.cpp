#include "metrics/TTableWriter.h"

#include "mp/TMessageText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace quorvel {

namespace {

using TFormat = TMetricsOptions::TFormat;

char Separator(TFormat format)
{
    return format == TFormat::Tsv ? '\t' : ',';
}

// A JSON string of `text`. JSON text is UTF-8, so a byte that is no part of
// a well-formed UTF-8 sequence (a file name in another encoding) is written
// as \ufffd, the replacement character.
void AppendJsonString(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    while (!text.empty()) {
        const char c = text.front();
        std::size_t length = 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += kHex[(c >> 4) & 0xf];
                out += kHex[c & 0xf];
            } else if ((length = TMessageText::Utf8SequenceLength(text)) == 0) {
                out += "\\ufffd";
                length = 1;
            } else {
                out.append(text.data(), length);
            }
        }
        text.remove_prefix(length);
    }
    out += '"';
}

// FormatNumber's text appended in place: a row has dozens of numbers, and
// many of them are too long for a string's inline buffer.
void AppendNumber(std::string& out, double value)
{
    if (std::isnan(value))
        return;
    // 24 characters hold the longest shortest form ("-2.2250738585072014e-308").
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    if (error != std::errc()) [[unlikely]]
        throw std::logic_error("TTableWriter: no room for the digits of a number");
    out.append(text, end);
}

} // namespace

TTableWriter::TTableWriter(TFormat format, std::vector<std::string> columnNames)
    : format_(format), columnNames_(std::move(columnNames))
{
}

std::string TTableWriter::FormatNumber(double value)
{
    std::string text;
    AppendNumber(text, value);
    return text;
}

void TTableWriter::AppendText(std::string& line, std::string_view text) const
{
    if (format_ == TFormat::Jsonl) {
        AppendJsonString(line, text);
    } else if (format_ == TFormat::Csv) {
        if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
            line += text;
            return;
        }
        line += '"';
        for (const char c : text) {
            if (c == '"')
                line += '"';
            line += c;
        }
        line += '"';
    } else {
        for (const char c : text) {
            switch (c) {
            case '\t':
                line += "\\t";
                break;
            case '\n':
                line += "\\n";
                break;
            case '\r':
                line += "\\r";
                break;
            case '\\':
                line += "\\\\";
                break;
            default:
                line += c;
            }
        }
    }
}

std::string TTableWriter::Header() const
{
    if (format_ == TFormat::Jsonl)
        return std::string();
    const char separator = Separator(format_);
    std::string line = "file";
    line += separator;
    line += "year";
    for (const std::string& name : columnNames_) {
        line += separator;
        line += name;
    }
    line += '\n';
    return line;
}

std::string TTableWriter::Rows(std::string_view file, const TModelMetrics& metrics) const
{
    std::string rows;
    WriteRows(file, metrics, [&](std::string_view piece) { rows += piece; });
    return rows;
}

void TTableWriter::WriteRows(std::string_view file, const TModelMetrics& metrics,
                             const std::function<void(std::string_view)>& write) const
{
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    std::string out;
    out.reserve(kPiece + 4096);
    std::string fileField;
    AppendText(fileField, file);
    const std::size_t columns = std::min(columnNames_.size(), metrics.Columns.size());
    for (std::size_t i = 0; i < metrics.Years.size(); ++i) {
        const std::string year = std::to_string(metrics.Years[i]);
        if (format_ == TFormat::Jsonl) {
            out += "{\"file\":";
            out += fileField;
            out += ",\"year\":";
            out += year;
            for (std::size_t c = 0; c < columns; ++c) {
                const double value = metrics.Columns[c][i];
                out += ",\"";
                out += columnNames_[c];
                out += "\":";
                if (std::isfinite(value))
                    AppendNumber(out, value);
                else
                    out += "null";
            }
            out += "}\n";
        } else {
            const char separator = Separator(format_);
            out += fileField;
            out += separator;
            out += year;
            for (std::size_t c = 0; c < columns; ++c) {
                out += separator;
                AppendNumber(out, metrics.Columns[c][i]);
            }
            out += '\n';
        }
        if (out.size() >= kPiece) {
            write(out);
            out.clear();
        }
    }
    if (!out.empty())
        write(out);
}

} // namespace quorvel
