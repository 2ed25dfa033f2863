#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

// Text from outside the program (file names, lines of a file, arguments)
// shown in a one-line message. A name may hold any byte but the null byte,
// a line feed included, and a message must stay one line whatever it holds.
//
// Bytes below 0x20, 0x7f, '"', '\\', the C1 controls (U+0080 to U+009F,
// which some terminals obey) and every byte that is not part of well-formed
// UTF-8 are written \xNN (two lowercase hex digits); everything else, any
// other UTF-8 character included, is written as it is. Plain names thus
// read unchanged, and the escaped text names exactly one byte string.
class TMessageText {
public:
    // `text` escaped, between double quotes. With `maxShown`, only its first
    // maxShown bytes are shown and "..." follows the closing quote when more
    // were left out.
    static std::string Quote(std::string_view text, std::size_t maxShown = std::string_view::npos);
    // `text` escaped, without quotes: for a name that opens a message, as in
    // "NAME:LINE: what is wrong".
    static std::string Escape(std::string_view text);

    // The length of the well-formed UTF-8 sequence at the start of `text`
    // (1 for an ASCII byte; Unicode's table 3-7: no overlong form, no
    // surrogate, nothing above U+10FFFF), or 0 when it starts with none or
    // is empty.
    static std::size_t Utf8SequenceLength(std::string_view text);
};

} // namespace quorvel
