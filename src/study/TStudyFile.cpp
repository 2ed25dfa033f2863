/*
 * Builds a study table from comma-separated text or from in-memory columns. Parse reads the whole
 * stream and splits it into records, where a quoted field may hold commas, doubled quotes and line
 * breaks. The first record with any characters is the header, whose names must be non-empty and
 * unique. Every later record must have as many fields as the header and gets a "name:line" place
 * for messages. Read also sets Folder, which TStudy uses to resolve relative paths, while
 * FromColumns transposes columns into rows.
 */
#include "study/TStudyFile.h"

#include "mp/TMessageText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quorvel {

namespace {

// The folder of a path, with its final '/', or "" for a bare name.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

TStudyTable TStudyFile::Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::invalid_argument(TMessageText::Escape(path) + ": cannot read the study: " + std::strerror(errno));
    TStudyTable table = Parse(in, path);
    // Only bad() is an error here: reaching the end of the stream sets eof and fail, and that is
    // expected after reading it whole.
    if (in.bad())
        throw std::invalid_argument(TMessageText::Escape(path) + ": cannot read the study: " + std::strerror(errno));
    // Only Read sets Folder, so tables from Parse or FromColumns resolve their paths as given.
    table.Folder = FolderOf(path);
    return table;
}

TStudyTable TStudyFile::Parse(std::istream& in, const std::string& name)
{
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string shown = TMessageText::Escape(name);
    auto fail = [&](std::size_t line, const std::string& reason) {
        throw std::invalid_argument(shown + ":" + std::to_string(line) + ": " + reason);
    };

    TStudyTable table;
    table.Name = TMessageText::Quote(name);
    bool header = true;
    // line also counts line breaks inside quotes, so first is the line where a record starts, and
    // errors name that line.
    std::size_t line = 1;
    std::size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < text.size()) {
        // One record, which may span lines inside quotes.
        const std::size_t first = line;
        // Starting with one empty field makes "a,b" give ["a", "b"] and "a," give ["a", ""].
        std::vector<std::string> fields(1);
        // any stays false only for a line with no characters, which is skipped. A line holding
        // just "," is a record of two empty fields.
        bool any = false;
        for (;;) {
            if (i == text.size())
                break;
            const char c = text[i];
            // A record ends at "\n" or "\r\n". A lone '\r' is kept as field text.
            if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
                i += c == '\r' ? 2 : 1;
                ++line;
                break;
            }
            any = true;
            if (c == ',') {
                fields.emplace_back();
                ++i;
            } else if (c == '"' && fields.back().empty()) {
                const std::size_t open = line;
                ++i;
                for (;;) {
                    if (i == text.size())
                        fail(open, "a quoted field is not closed");
                    if (text[i] == '"') {
                        // A doubled quote inside quotes is one quote character. Example: "a""b"
                        // gives a"b.
                        if (i + 1 < text.size() && text[i + 1] == '"') {
                            fields.back() += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    if (text[i] == '\n')
                        ++line;
                    fields.back() += text[i++];
                }
                // After a closing quote, only ',', the end of the record or the end of the text
                // may follow.
                if (i < text.size() && text[i] != ',' && text[i] != '\n' &&
                    !(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
                    fail(line, "text after the closing quote of a field");
            } else {
                fields.back() += c;
                ++i;
            }
        }
        if (!any)
            continue; // an empty line
        if (header) {
            for (const std::string& column : fields) {
                if (column.empty())
                    fail(first, "a column without name");
                if (std::count(fields.begin(), fields.end(), column) > 1)
                    fail(first, "the column \"" + TMessageText::Escape(column) + "\" is named twice");
            }
            table.Columns = std::move(fields);
            header = false;
            continue;
        }
        if (fields.size() != table.Columns.size())
            fail(first, "a row of " + std::to_string(fields.size()) + " fields; the header has " +
                            std::to_string(table.Columns.size()));
        table.Rows.push_back(std::move(fields));
        table.Places.push_back(shown + ":" + std::to_string(first));
    }
    if (header)
        fail(1, "no header line: the study is empty");
    // A table with a header but no rows is reported at the last line counted.
    if (table.Rows.empty())
        fail(line, "no row after the header: the study names no file");
    return table;
}

TStudyTable TStudyFile::FromColumns(std::vector<std::string> names,
                                    const std::vector<std::vector<std::string>>& columns)
{
    TStudyTable table;
    table.Name = "data frame";
    // The row count comes from the first column. With no columns there are no rows, and TStudy
    // then rejects the study as naming no file.
    const std::size_t rows = columns.empty() ? 0 : columns.front().size();
    table.Rows.assign(rows, std::vector<std::string>(names.size()));
    // Columns beyond the names are ignored. Names without a column keep empty cells.
    for (std::size_t c = 0; c < columns.size() && c < names.size(); ++c) {
        if (columns[c].size() != rows)
            throw std::invalid_argument("the study's columns differ in length");
        for (std::size_t r = 0; r < rows; ++r)
            table.Rows[r][c] = columns[c][r];
    }
    // Places are numbered from 1 to match the rows' positions in the data frame.
    for (std::size_t r = 0; r < rows; ++r)
        table.Places.push_back("study row " + std::to_string(r + 1));
    table.Columns = std::move(names);
    return table;
}

} // namespace quorvel
