#include "metrics/TTableWriter.h"

#include "mp/TMessageText.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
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

// The shortest text that reads back as `value` (FormatNumber's) in `text`,
// and its length; 0 for NaN, which is written as an empty cell. 24
// characters hold the longest ("-2.2250738585072014e-308").
std::size_t FormatShortest(char (&text)[32], double value)
{
    if (std::isnan(value))
        return 0;
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    if (error != std::errc()) [[unlikely]]
        throw std::logic_error("TTableWriter: no room for the digits of a number");
    return static_cast<std::size_t>(end - text);
}

// FormatNumber's text appended in place: a row has dozens of numbers, and
// many of them are too long for a string's inline buffer.
void AppendNumber(std::string& out, double value)
{
    char text[32];
    out.append(text, FormatShortest(text, value));
}

// The text of the number a column held in the row before: a column often
// holds the same number year after year (the reference year, the
// resolution, the coordinates of the patches that bound the range), and
// copying its text is far cheaper than finding the shortest text again.
struct TLastNumber {
    std::uint64_t bits = 0;
    std::uint8_t length = 0;
    bool known = false;
    char text[32];
};

// Makes `last` hold FormatNumber's text of `value`.
void Remember(TLastNumber& last, double value)
{
    const auto bits = std::bit_cast<std::uint64_t>(value);
    if (last.known && last.bits == bits)
        return;
    last.known = true;
    last.bits = bits;
    last.length = static_cast<std::uint8_t>(FormatShortest(last.text, value));
}

// AppendNumber, remembering the text in `last`.
void AppendNumber(std::string& out, double value, TLastNumber& last)
{
    Remember(last, value);
    out.append(last.text, last.length);
}

// A CSV field, quoted when it holds a comma, a quote or a line break
// (RFC 4180).
void AppendCsvField(std::string& line, std::string_view text)
{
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
}

} // namespace

TTableWriter::TTableWriter(TFormat format, std::vector<std::string> columnNames,
                           std::vector<std::string> labelNames)
    : format_(format), columnNames_(std::move(columnNames)), labelNames_(std::move(labelNames))
{
}

std::string TTableWriter::FormatNumber(double value)
{
    std::string text;
    AppendNumber(text, value);
    return text;
}

void TTableWriter::AppendField(TFormat format, std::string& line, std::string_view text)
{
    if (format == TFormat::Jsonl) {
        AppendJsonString(line, text);
    } else if (format == TFormat::Csv) {
        AppendCsvField(line, text);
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
    for (const std::string& name : labelNames_) {
        line += separator;
        AppendField(format_, line, name);
    }
    line += separator;
    line += "year";
    for (const std::string& name : columnNames_) {
        line += separator;
        line += name;
    }
    line += '\n';
    return line;
}

std::string TTableWriter::Rows(std::string_view file, const TModelMetrics& metrics,
                               const std::vector<std::string>& labels) const
{
    std::string rows;
    // About what the rows take (numbers of a dozen characters), so that the
    // text seldom moves while it grows.
    rows.reserve(metrics.Years.size() * (file.size() + 16 + 13 * metrics.Columns.size()));
    WriteRows(file, metrics, [&](std::string_view piece) { rows += piece; }, labels);
    return rows;
}

void TTableWriter::WriteRows(std::string_view file, const TModelMetrics& metrics,
                             const std::function<void(std::string_view)>& write,
                             const std::vector<std::string>& labels) const
{
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    // The file and its labels are the same in every row: one field.
    std::string fileField;
    AppendField(format_, fileField, file);
    for (std::size_t l = 0; l < labelNames_.size(); ++l) {
        const std::string_view value = l < labels.size() ? std::string_view(labels[l]) : std::string_view();
        if (format_ == TFormat::Jsonl) {
            fileField += ',';
            AppendJsonString(fileField, labelNames_[l]);
            fileField += ':';
        } else {
            fileField += Separator(format_);
        }
        AppendField(format_, fileField, value);
    }
    const std::size_t columns = std::min(columnNames_.size(), metrics.Columns.size());
    std::vector<TLastNumber> last(columns);
    if (format_ == TFormat::Jsonl) {
        std::string out;
        out.reserve(kPiece + 4096);
        for (std::size_t i = 0; i < metrics.Years.size(); ++i) {
            out += "{\"file\":";
            out += fileField;
            out += ",\"year\":";
            out += std::to_string(metrics.Years[i]);
            for (std::size_t c = 0; c < columns; ++c) {
                const double value = metrics.Columns[c][i];
                out += ",\"";
                out += columnNames_[c];
                out += "\":";
                if (std::isfinite(value))
                    AppendNumber(out, value, last[c]);
                else
                    out += "null";
            }
            out += "}\n";
            if (out.size() >= kPiece) {
                write(out);
                out.clear();
            }
        }
        if (!out.empty())
            write(out);
        return;
    }
    // CSV and TSV rows are written into a buffer with room for the longest
    // row: a number's text is copied whole (all of TLastNumber::text) and the
    // end moved by its length, without a check or a call per field.
    const char separator = Separator(format_);
    const std::size_t longestRow = fileField.size() + 16 + columns * (1 + sizeof(TLastNumber::text)) + 1;
    const auto buffer = std::make_unique_for_overwrite<char[]>(kPiece + longestRow);
    char* const begin = buffer.get();
    char* end = begin;
    for (std::size_t i = 0; i < metrics.Years.size(); ++i) {
        std::memcpy(end, fileField.data(), fileField.size());
        end += fileField.size();
        *end++ = separator;
        end = std::to_chars(end, end + 16, metrics.Years[i]).ptr;
        for (std::size_t c = 0; c < columns; ++c) {
            *end++ = separator;
            TLastNumber& cell = last[c];
            Remember(cell, metrics.Columns[c][i]);
            std::memcpy(end, cell.text, sizeof cell.text);
            end += cell.length;
        }
        *end++ = '\n';
        if (static_cast<std::size_t>(end - begin) >= kPiece) {
            write(std::string_view(begin, static_cast<std::size_t>(end - begin)));
            end = begin;
        }
    }
    if (end != begin)
        write(std::string_view(begin, static_cast<std::size_t>(end - begin)));
}

} // namespace quorvel
