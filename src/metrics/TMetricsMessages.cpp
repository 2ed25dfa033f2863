#include "metrics/TMetricsMessages.h"

namespace quorvel {

std::string TMetricsMessages::QuoteFile(std::string_view name)
{
    std::string quoted = "\"";
    quoted += name;
    quoted += '"';
    return quoted;
}

std::string TMetricsMessages::FileMessage(std::string_view file, std::string_view text)
{
    std::string message;
    const bool named = text.size() > file.size() && text.substr(0, file.size()) == file && text[file.size()] == ':';
    if (!named) {
        message += file;
        message += ": ";
    }
    message += text;
    return message;
}

std::string TMetricsMessages::FileLine(std::string_view file, std::string_view text)
{
    return "quorvel-metrics: " + FileMessage(file, text) + '\n';
}

} // namespace quorvel
