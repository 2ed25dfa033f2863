// libFuzzer target: quorvel-metrics from its argument vector to the table,
// through TMetricsCommandLine::Parse and TMetricsRun::Execute (not main, so
// nothing exits the process).
//
// Input layout:
//   byte 0     the number of arguments after the program name:
//              (byte - '0') mod 16, so '0' to '9' read as themselves
//   then       that many arguments, each ended by a NUL byte (an argument
//              that the input ends inside runs to the end of the input)
//   the rest   up to three files split at "%%\n": a.mp, b.mp and list (a
//              file list for --files-from); a missing part is an empty file
//
// Each input runs in a private folder made once per process, emptied
// before each input; the working folder is changed to it for the run only,
// so that libFuzzer's own paths keep their meaning (an artifact prefix must
// be absolute, as run-short.sh makes it, since a crash leaves the private
// folder current). Standard input and output are /dev/null. No path can leave the
// folder: every '/' in an argument or a list line becomes '_', and a name of
// dots only gets an 'x' in front. --plot is dropped (the figure has its own
// tests; fonts would dominate the run).
//
// Checks: the run throws only CLI11's parse errors and std::runtime_error;
// a table written to a file has the same number of fields in every record
// (CSV by RFC 4180, TSV by tabs, which names escape), and a JSON Lines
// table has one object per line without raw control characters.

#include "metricscli/TMetricsCommandLine.h"
#include "metricscli/TMetricsRun.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <CLI/Error.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void Finding(const std::string& what)
{
    std::fprintf(stderr, "fuzz_metrics_cli: %s\n", what.c_str());
    std::abort();
}

class TFolder {
public:
    TFolder()
    {
        char name[] = "/tmp/quorvel-fuzz-metrics-XXXXXX";
        home_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (home_ < 0 || ::mkdtemp(name) == nullptr)
            Finding("cannot make its folder");
        path_ = name;
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0)
            Finding("cannot open /dev/null");
        ::close(null);
    }
    ~TFolder()
    {
        if (::chdir(path_.c_str()) == 0)
            Empty();
        Leave();
        ::rmdir(path_.c_str());
    }

    // Makes the folder current and empties it.
    void Enter() const
    {
        if (::chdir(path_.c_str()) != 0)
            Finding("cannot enter its folder");
        Empty();
    }
    void Leave() const
    {
        if (::fchdir(home_) != 0)
            Finding("cannot return to the working folder");
    }

private:
    void Empty() const
    {
        DIR* folder = ::opendir(".");
        if (folder == nullptr)
            Finding("cannot list its folder");
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(folder))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        ::closedir(folder);
        for (const std::string& name : names)
            if (::unlink(name.c_str()) != 0 && ::rmdir(name.c_str()) != 0)
                Finding("cannot remove " + name);
    }

    std::string path_;
    int home_ = -1;
};

// The private folder is current while it lives.
class TInFolder {
public:
    explicit TInFolder(const TFolder& folder) : folder_(folder) { folder_.Enter(); }
    ~TInFolder() { folder_.Leave(); }
    TInFolder(const TInFolder&) = delete;
    TInFolder& operator=(const TInFolder&) = delete;

private:
    const TFolder& folder_;
};

std::string InFolder(std::string_view text)
{
    std::string name(text);
    for (char& c : name)
        if (c == '/')
            c = '_';
    if (!name.empty() && name.find_first_not_of('.') == std::string::npos)
        name.insert(0, "x");
    return name;
}

void WriteFile(const char* name, std::string_view text)
{
    std::ofstream out(name, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out)
        Finding(std::string("cannot write ") + name);
}

// The records of a CSV text (RFC 4180), as field counts.
std::vector<std::size_t> CsvFieldCounts(std::string_view text)
{
    std::vector<std::size_t> counts;
    std::size_t fields = 1;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            ++fields;
        } else if (c == '\n') {
            counts.push_back(fields);
            fields = 1;
        }
    }
    if (quoted)
        Finding("CSV table ends inside a quoted field");
    return counts;
}

void CheckTable(const quorvel::TMetricsOptions& options)
{
    std::ifstream in(options.Output, std::ios::binary);
    if (!in)
        Finding("the run succeeded but its table \"" + options.Output + "\" cannot be read");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!text.empty() && text.back() != '\n')
        Finding("the table does not end with a line feed");
    using TFormat = quorvel::TMetricsOptions::TFormat;
    std::vector<std::size_t> counts;
    if (options.Format == TFormat::Csv) {
        counts = CsvFieldCounts(text);
    } else {
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            const std::string_view line(text.data() + start, end - start);
            start = end + 1;
            if (options.Format == TFormat::Tsv) {
                counts.push_back(1 + static_cast<std::size_t>(std::count(line.begin(), line.end(), '\t')));
                if (line.find('\r') != std::string_view::npos)
                    Finding("TSV line holds a raw carriage return");
                continue;
            }
            if (line.size() < 2 || line.front() != '{' || line.back() != '}')
                Finding("JSON Lines line is not one object");
            for (const char c : line)
                if (static_cast<unsigned char>(c) < 0x20)
                    Finding("JSON Lines line holds a raw control character");
        }
    }
    for (const std::size_t count : counts)
        if (count != counts.front())
            Finding("the table's records differ in their number of fields");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static TFolder folder; // its destructor empties and removes it at exit
    if (size == 0)
        return 0;
    const int count = static_cast<std::uint8_t>(data[0] - '0') % 16;
    std::size_t at = 1;
    std::vector<std::string> arguments{"quorvel-metrics"};
    for (int i = 0; i < count; ++i) {
        const auto* end = static_cast<const std::uint8_t*>(std::memchr(data + at, 0, size - at));
        const std::size_t length = end ? static_cast<std::size_t>(end - (data + at)) : size - at;
        const std::string argument = InFolder({reinterpret_cast<const char*>(data + at), length});
        at += length + (end ? 1 : 0);
        if (argument.rfind("--plot", 0) != 0)
            arguments.push_back(argument);
    }

    const TInFolder inFolder(folder);
    std::string_view rest(reinterpret_cast<const char*>(data + at), size - at);
    const char* names[] = {"a.mp", "b.mp", "list"};
    for (const char* name : names) {
        const std::size_t split = rest.find("%%\n");
        std::string_view part = rest.substr(0, split);
        rest = split == std::string_view::npos ? std::string_view() : rest.substr(split + 3);
        if (std::strcmp(name, "list") != 0) {
            WriteFile(name, part);
            continue;
        }
        std::string list;
        std::size_t lines = 0;
        while (!part.empty() && lines++ < 64) {
            const std::size_t end = part.find('\n');
            list += InFolder(part.substr(0, end)) + "\n";
            part = end == std::string_view::npos ? std::string_view() : part.substr(end + 1);
        }
        WriteFile(name, list);
    }

    std::vector<const char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);

    quorvel::TMetricsOptions options;
    try {
        quorvel::TMetricsCommandLine commandLine;
        options = commandLine.Parse(static_cast<int>(arguments.size()), argv.data());
    } catch (const CLI::ParseError&) {
        return 0;
    }
    try {
        quorvel::TMetricsRun::Execute(options, {});
    } catch (const std::runtime_error&) {
        return 0;
    }
    if (!options.Output.empty() && options.Output != "-")
        CheckTable(options);
    return 0;
}
