#include "TLoadError.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <string_view>

namespace quorvel::python {

namespace {

// The loader words a system error as strerror(errno); this maps the text
// back. Built once from the same strerror, so every code it can write is
// found.
int ErrnoOfText(const std::string& text)
{
    static const std::map<std::string, int, std::less<>> codes = [] {
        std::map<std::string, int, std::less<>> map;
        for (int code = 1; code < 256; ++code)
            map.emplace(std::strerror(code), code); // a repeated text keeps its lowest code
        return map;
    }();
    const auto it = codes.find(text);
    return it == codes.end() ? 0 : it->second;
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

TLoadError TLoadError::Classify(const std::string& path, const std::string& message)
{
    TLoadError error;
    error.File = path;
    for (const std::string& prefix : {"cannot open MP file \"" + path + "\": ", "cannot read MP file \"" + path + "\": ",
                                      std::string("cannot read standard input: ")}) {
        if (!StartsWith(message, prefix))
            continue;
        const std::string text = message.substr(prefix.size());
        if (const int code = ErrnoOfText(text)) {
            error.Kind = TKind::System;
            error.Message = message;
            error.Errno = code;
            error.SystemText = text;
            return error;
        }
    }

    // The reader's "FILE:LINE: what is wrong".
    error.Kind = TKind::Format;
    const bool namesFile = StartsWith(message, path + ":");
    if (namesFile) {
        const char* first = message.data() + path.size() + 1;
        const char* last = message.data() + message.size();
        std::int64_t line = 0;
        const auto [end, code] = std::from_chars(first, last, line);
        if (code == std::errc() && end != first && StartsWith(std::string_view(end, static_cast<std::size_t>(last - end)), ": "))
            error.Line = line;
    }
    error.Message = namesFile ? message : path + ": " + message;
    return error;
}

} // namespace quorvel::python
