#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// How quorvel-metrics names files in its messages, kept in one place so
// that every message shows a name the same way.
class TMetricsMessages {
public:
    // A file name as it stands in a message: in double quotes, control
    // bytes and invalid UTF-8 escaped (TMessageText).
    static std::string QuoteFile(std::string_view name);
    // "FILE: text", or the text alone when it starts with the file name and
    // a colon already (the reader's "FILE:LINE: ..." messages).
    static std::string FileMessage(std::string_view file, std::string_view text);
    // The line of standard error about one input file, line feed included:
    // "quorvel-metrics: FILE: text", or "quorvel-metrics: text" when the
    // text starts with the file name and a colon already (the reader's
    // "FILE:LINE: ..." messages).
    static std::string FileLine(std::string_view file, std::string_view text);
};

} // namespace quorvel
