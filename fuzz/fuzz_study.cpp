// libFuzzer target: the study file reader and the label template.
//
// Input layout: the first line is a label template, the rest a study file.
//
// A study that reads must read back the same after it is written again with
// every field quoted: every row has the header's fields, each with its place.
// A template that is taken must give, for every line of the input it
// matches, values that are not empty, hold no '/', and put into the
// template make the line, its end after a '/', or either without a final
// ".gz". A broken invariant aborts with the input's parts.

#include "study/TLabelTemplate.h"
#include "study/TStudyFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what, std::string_view detail)
{
    std::fprintf(stderr, "fuzz_study: %s: \"%.*s\"\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

std::string Quoted(const std::vector<std::string>& fields)
{
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        line += '"';
        for (const char c : fields[i]) {
            if (c == '"')
                line += '"';
            line += c;
        }
        line += '"';
    }
    return line + '\n';
}

void CheckStudy(const std::string& text)
{
    quorvel::TStudyTable table;
    try {
        std::istringstream in(text);
        table = quorvel::TStudyFile::Parse(in, "study.csv");
    } catch (const std::invalid_argument&) {
        return;
    }
    if (table.Places.size() != table.Rows.size())
        Fail("a row without place", text);
    std::string written = Quoted(table.Columns);
    for (const auto& row : table.Rows) {
        if (row.size() != table.Columns.size())
            Fail("a row with another number of fields than the header", text);
        written += Quoted(row);
    }
    std::istringstream again(written);
    const quorvel::TStudyTable reread = quorvel::TStudyFile::Parse(again, "study.csv");
    if (reread.Columns != table.Columns || reread.Rows != table.Rows)
        Fail("the study reads back otherwise", written);
}

// The template's text with each {name} replaced by its value.
std::string Fill(std::string_view pattern, const std::vector<std::string>& values)
{
    std::string out;
    std::size_t field = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '{') {
            out += pattern[i];
            continue;
        }
        out += values.at(field++);
        i = pattern.find('}', i);
    }
    return out;
}

void CheckTemplate(const std::string& pattern, std::string_view rest)
{
    std::optional<quorvel::TLabelTemplate> labels;
    try {
        labels.emplace(pattern);
    } catch (const std::invalid_argument&) {
        return;
    }
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view path = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const auto values = labels->Match(path);
        if (!values)
            continue;
        if (values->size() != labels->Names().size())
            Fail("a value missing", path);
        for (const std::string& value : *values)
            if (value.empty() || value.find('/') != std::string::npos)
                Fail("a value empty or holding '/'", path);
        const std::string filled = Fill(pattern, *values);
        bool found = false;
        for (const std::string_view whole : {path, path.size() > 3 && path.ends_with(".gz")
                                                        ? path.substr(0, path.size() - 3)
                                                        : path}) {
            if (whole == filled ||
                (whole.size() > filled.size() && whole.ends_with(filled) &&
                 whole[whole.size() - filled.size() - 1] == '/' && !pattern.starts_with('/')))
                found = true;
        }
        if (!found)
            Fail("the values do not make the path", path);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = std::min(input.find('\n'), input.size());
    const std::string pattern(input.substr(0, newline));
    const std::string rest(input.substr(std::min(newline + 1, input.size())));
    CheckStudy(rest);
    CheckTemplate(pattern, rest);
    return 0;
}
