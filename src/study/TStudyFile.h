#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace quorvel {

// A study as a table of text: one row per model (or folder of models) with
// its column "file" and any others (scenario, replicate, start_year,
// baseline, ...), read from a CSV file (--study) or handed over by a binding
// from a data frame. TStudy gives the columns their meaning.
struct TStudyTable {
    std::vector<std::string> Columns;
    // Rows[r][c]: the text of column c in row r; every row has every column.
    std::vector<std::vector<std::string>> Rows;
    // Where each row is for messages: "STUDY.csv:LINE" or "study row N".
    std::vector<std::string> Places;
    // What relative paths of the table resolve against: the study file's
    // folder ("" for the working directory).
    std::string Folder;
    // How the study is named in messages, e.g. "\"study.csv\"".
    std::string Name;
};

// Reads a study file: CSV (RFC 4180: fields in double quotes may hold
// commas, line breaks and doubled quotes) with a header line. Lines may end
// in CR LF; empty lines are skipped; a UTF-8 byte order mark is dropped.
class TStudyFile {
public:
    // Throws std::invalid_argument "PATH:LINE: reason" for a file that
    // cannot be read, a quoted field left open, text after a closing quote,
    // a row with more or fewer fields than the header, an empty or repeated
    // column name, and a header without rows.
    static TStudyTable Read(const std::string& path);
    // The same for text already open; `name` is the path messages give.
    static TStudyTable Parse(std::istream& in, const std::string& name);
    // A study a binding hands over as columns of text (a data frame), its
    // rows named "study row N" in messages; columns beyond `names` are left
    // out. Throws std::invalid_argument when the columns differ in length.
    static TStudyTable FromColumns(std::vector<std::string> names,
                                   const std::vector<std::vector<std::string>>& columns);
};

} // namespace quorvel
