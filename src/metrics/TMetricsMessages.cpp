/*
 * Names files in quorvel-metrics messages: FileMessage puts the escaped name before a text that
 * does not already start with it, and FileLine adds the program prefix and a line feed.
 */
#include "metrics/TMetricsMessages.h"

#include "mp/TMessageText.h"

namespace quorvel {

std::string TMetricsMessages::QuoteFile(std::string_view name)
{
    return TMessageText::Quote(name);
}

std::string TMetricsMessages::FileMessage(std::string_view file, std::string_view text)
{
    // The reader names the file the same way, escaped.
    const std::string name = TMessageText::Escape(file);
    std::string message;
    // A colon must follow the name directly: for file a.mp, "a.mp:12: bad" stays as it is.
    const bool named = text.size() > name.size() && text.substr(0, name.size()) == name && text[name.size()] == ':';
    if (!named) {
        message += name;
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
