#include "metrics/TMetricsMessages.h"

namespace quorvel {

std::string TMetricsMessages::QuoteFile(std::string_view name)
{
    std::string quoted = "\"";
    quoted += name;
    quoted += '"';
    return quoted;
}

std::string TMetricsMessages::FileLine(std::string_view file, std::string_view text)
{
    std::string line = "quorvel-metrics: ";
    const bool named = text.size() > file.size() && text.substr(0, file.size()) == file && text[file.size()] == ':';
    if (!named) {
        line += file;
        line += ": ";
    }
    line += text;
    line += '\n';
    return line;
}

} // namespace quorvel
