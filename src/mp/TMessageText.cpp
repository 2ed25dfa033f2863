#include "mp/TMessageText.h"

namespace quorvel {

namespace {

// Length of the well-formed UTF-8 sequence of at least two bytes that starts
// text[at], or 0 (Unicode's table of well-formed byte sequences: no overlong
// forms, no surrogates, nothing above U+10FFFF).
std::size_t MultiByteLength(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned lead = byte(0);
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xbf; // range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    } else {
        return 0;
    }
    if (text.size() - at < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xbf)
            return 0;
    // C1 controls: U+0080 to U+009F, written C2 80 to C2 9F.
    if (lead == 0xc2 && byte(1) <= 0x9f)
        return 0;
    return length;
}

void AppendEscaped(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7f && byte != '"' && byte != '\\') {
            out += text[i++];
            continue;
        }
        if (byte >= 0x80) {
            if (const std::size_t length = MultiByteLength(text, i)) {
                out.append(text.substr(i, length));
                i += length;
                continue;
            }
        }
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
        ++i;
    }
}

} // namespace

std::string TMessageText::Quote(std::string_view text, std::size_t maxShown)
{
    std::string quoted = "\"";
    AppendEscaped(quoted, text.substr(0, maxShown));
    quoted += text.size() > maxShown ? "\"..." : "\"";
    return quoted;
}

std::string TMessageText::Escape(std::string_view text)
{
    std::string escaped;
    AppendEscaped(escaped, text);
    return escaped;
}

} // namespace quorvel
