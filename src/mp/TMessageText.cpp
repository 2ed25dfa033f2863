/*
 * Escapes outside text for one-line messages. AppendEscaped walks the bytes: it copies printable
 * ASCII other than '"' and '\\', and copies whole well-formed UTF-8 sequences of two bytes or
 * more. Every other byte becomes \xNN. MultiByteLength gets a sequence's length from
 * Utf8SequenceLength and turns C1 controls away. Quote and Escape both build on AppendEscaped.
 */
#include "mp/TMessageText.h"

namespace quorvel {

namespace {

// Length of the well-formed UTF-8 sequence of at least two bytes that starts
// text[at], or 0; the C1 controls (U+0080 to U+009F, written C2 80 to C2 9F)
// count as none, since some terminals obey them.
std::size_t MultiByteLength(std::string_view text, std::size_t at)
{
    const std::size_t length = TMessageText::Utf8SequenceLength(text.substr(at));
    if (length < 2)
        return 0;
    // A length of 2 or more means text[at + 1] exists.
    const bool c1Control = static_cast<unsigned char>(text[at]) == 0xc2 && static_cast<unsigned char>(text[at + 1]) <= 0x9f;
    return c1Control ? 0 : length;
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
    // A cut inside a UTF-8 sequence leaves an incomplete one, whose bytes are escaped: "é" (C3 A9)
    // with maxShown 1 gives "\xc3"...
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

std::size_t TMessageText::Utf8SequenceLength(std::string_view text)
{
    if (text.empty())
        return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    // E0, ED, F0 and F4 narrow this range: E0 80 80 is an overlong form, ED A0 80 is a surrogate,
    // and F4 90 80 80 is above U+10FFFF.
    unsigned char low = 0x80, high = 0xbf; // the second byte's range
    if (lead < 0x80)
        return 1;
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
        // This covers continuation bytes 80 to BF, the overlong leads C0 and C1, and F5 to FF.
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xbf)
            return 0;
    return length;
}

} // namespace quorvel
