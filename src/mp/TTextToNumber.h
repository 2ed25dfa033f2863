#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace quorvel {

// Text to number with the semantics of the C library's atof and atol:
// leading white space is skipped, the longest prefix that forms a number is
// used, and text without one gives 0. Never an error.
//
// The common case (a plain decimal number) goes through std::from_chars,
// which is exact and fast; anything it does not take whole (a plus sign, hex,
// a trailing "e", out-of-range values, ...) falls back to the C library.
class TTextToNumber {
public:
    static double ToDouble(std::string_view text);
    // The common case of the first word of a value line in one pass: when
    // `text` starts with a plain decimal (an optional '-', digits, an
    // optional point and digits) that ends the text or a space, sets `value`
    // to what ToDouble gives for that word and `length` to the word's
    // length; false otherwise (then ToDouble decides).
    static bool ConvertPlainWord(std::string_view text, double& value, std::size_t& length);
    // The first test of ConvertPlainWord, inline for the readers' loops: an
    // empty patch's population, "0.0000" and the like ("0.", one to five
    // zeros) before a space, told apart from every other word by comparing
    // eight bytes at once. Sets `length` to the word's; atof gives +0.
    static bool IsZeroWord(std::string_view text, std::size_t& length)
    {
        if constexpr (std::endian::native == std::endian::little) {
            if (text.size() >= 8) {
                std::uint64_t chunk = 0;
                std::memcpy(&chunk, text.data(), sizeof chunk);
                constexpr std::uint64_t kZeros = 0x3030303030302e30; // "0.000000", first byte lowest
                const std::uint64_t differs = chunk ^ kZeros;
                const int same = differs == 0 ? 8 : std::countr_zero(differs) / 8;
                if (same >= 3 && same < 8 && text[static_cast<std::size_t>(same)] == ' ') {
                    length = static_cast<std::size_t>(same);
                    return true;
                }
            }
        }
        return false;
    }
    // Clamps to the range of long, as strtol does.
    static long ToLong(std::string_view text);
    // Optional white space, an optional sign and the longest run of decimal
    // digits; 0 without digits. Empty when the digits lie outside the signed
    // 32-bit range.
    static std::optional<std::int32_t> ToInt32(std::string_view text);

    // The C library's isspace in the "C" locale.
    static bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
};

} // namespace quorvel
