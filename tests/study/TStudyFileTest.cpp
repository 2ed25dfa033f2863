/*
 * Tests TStudyFile::Parse, which reads a CSV study into a table of column names and rows of
 * fields. For each row it also records the file and line where that row starts. Bad text throws
 * std::invalid_argument, and the message begins with that place.
 */
#include "study/TStudyFile.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using quorvel::TStudyFile;
using quorvel::TStudyTable;

namespace {

TStudyTable Parse(const std::string& text)
{
    std::istringstream in(text);
    // The name "s.csv" is used only in places and error messages.
    return TStudyFile::Parse(in, "s.csv");
}

} // namespace

TEST(TStudyFile, ReadsQuotedFieldsLineEndsAndPlaces)
{
    // A byte order mark, CR LF, an empty line, a quoted comma, doubled
    // quotes and a line break inside quotes, empty fields.
    const TStudyTable table = Parse("\xEF\xBB\xBF"
                                    "file,scenario,note\r\n"
                                    "a.mp,warm,\"x, \"\"y\"\"\"\r\n"
                                    "\r\n"
                                    "b.mp,,\"two\nlines\"\n"
                                    "c.mp,cold,");
    EXPECT_EQ(table.Columns, (std::vector<std::string>{"file", "scenario", "note"}));
    EXPECT_EQ(table.Rows, (std::vector<std::vector<std::string>>{
                              {"a.mp", "warm", "x, \"y\""}, {"b.mp", "", "two\nlines"}, {"c.mp", "cold", ""}}));
    EXPECT_EQ(table.Places, (std::vector<std::string>{"s.csv:2", "s.csv:4", "s.csv:6"}));
}

TEST(TStudyFile, RefusesBadFilesNamingTheLine)
{
    const struct {
        const char* text;
        const char* message;
    } kCases[] = {
        {"", "s.csv:1: no header line: the study is empty"},
        {"file,scenario\n", "s.csv:2: no row after the header: the study names no file"},
        {"file,scenario\na.mp,\"warm\nb.mp,x\n", "s.csv:2: a quoted field is not closed"},
        {"file,scenario\na.mp,\"warm\"x\n", "s.csv:2: text after the closing quote of a field"},
        {"file,scenario\na.mp\n", "s.csv:2: a row of 1 fields; the header has 2"},
        {"file,,x\n", "s.csv:1: a column without name"},
        {"file,x,x\n", "s.csv:1: the column \"x\" is named twice"},
    };
    // Any text that parses counts as a failure here; otherwise the message must match exactly.
    for (const auto& c : kCases) {
        try {
            Parse(c.text);
            ADD_FAILURE() << c.text << " was taken";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    // A path that cannot be opened is refused with the same exception type as bad text.
    EXPECT_THROW(TStudyFile::Read("/nonexistent/study.csv"), std::invalid_argument);
}
