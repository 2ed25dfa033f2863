#include "mp/TTextToNumber.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace quorvel {

namespace {

std::string_view SkipSpace(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && TTextToNumber::IsSpace(text[i]))
        ++i;
    return text.substr(i);
}

// Sign and digits after the white space; the digits as a view.
struct TIntegerText {
    bool negative = false;
    std::string_view digits;
};

TIntegerText ScanInteger(std::string_view text)
{
    TIntegerText result;
    text = SkipSpace(text);
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        result.negative = text[0] == '-';
        text.remove_prefix(1);
    }
    std::size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9')
        ++n;
    result.digits = text.substr(0, n);
    return result;
}

// Magnitude of a digit run, saturating at `limit`.
unsigned long long Magnitude(std::string_view digits, unsigned long long limit)
{
    unsigned long long value = 0;
    for (char c : digits) {
        const auto digit = static_cast<unsigned>(c - '0');
        if (value > (limit - digit) / 10)
            return limit;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

namespace {

// mantissa = mantissa * 10^k + the k digits from p on; returns where the
// digits end. A mantissa of more than 19 digits wraps around; the caller
// refuses those by their count.
const char* AccumulateDigits(const char* p, const char* end, std::uint64_t& mantissa)
{
    for (; p != end && static_cast<unsigned>(*p - '0') < 10; ++p)
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    return p;
}

// A fraction of four digits, as models write populations ("12.3456"), in
// a few instructions instead of a loop: `p` (after the point) has five bytes
// or more, the first four digits and the fifth none. Then mantissa =
// mantissa * 10^4 + those digits, and true; false for any other fraction.
inline bool AccumulateFourDigits(const char* p, std::uint64_t& mantissa)
{
    if constexpr (std::endian::native != std::endian::little)
        return false;
    std::uint32_t chunk = 0; // the first digit in the lowest byte
    std::memcpy(&chunk, p, sizeof chunk);
    // A digit's high nibble is 3 and stays 3 when 6 is added; a carry out of
    // a byte only comes from one that is no digit, and that fails already.
    if (((chunk & 0xF0F0F0F0) | (((chunk + 0x06060606) & 0xF0F0F0F0) >> 4)) != 0x33333333 ||
        static_cast<unsigned>(p[4] - '0') < 10)
        return false;
    std::uint32_t digits = chunk - 0x30303030;
    digits = digits * 10 + (digits >> 8); // bytes 0 and 2: the first and the second pair
    mantissa = mantissa * 10000 + (digits & 0xFF) * 100 + ((digits >> 16) & 0xFF);
    return true;
}

// Clinger's fast path: a plain decimal whose digits fit in 53 bits and whose
// power of ten is exact as a double converts with one correctly rounded
// multiplication or division, so the result equals the C library's. Covers
// the population values of real files. Converts the plain decimal at the
// start of `number` and returns where it stops, or null when the text there
// is not one or does not fit. Inlined into its callers: it runs once a
// value line.
[[gnu::always_inline]] inline const char* ConvertPlainDecimal(std::string_view number, double& value)
{
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = number.data();
    const char* const end = p + number.size();
    const bool negative = p != end && *p == '-';
    if (negative)
        ++p;
    std::uint64_t mantissa = 0;
    const char* const integerStart = p;
    p = AccumulateDigits(p, end, mantissa);
    int digits = static_cast<int>(p - integerStart);
    int fractionDigits = 0;
    if (p != end && *p == '.') {
        const char* const fractionStart = ++p;
        p = end - p >= 5 && AccumulateFourDigits(p, mantissa) ? p + 4 : AccumulateDigits(p, end, mantissa);
        fractionDigits = static_cast<int>(p - fractionStart);
        digits += fractionDigits;
    }
    // 19 digits cannot overflow 64 bits; the mantissa must also be exact.
    if (digits == 0 || digits > 19 || mantissa > (std::uint64_t{1} << 53) || fractionDigits > 22)
        return nullptr;
    const double magnitude = static_cast<double>(mantissa) / kPowers[fractionDigits];
    value = negative ? -magnitude : magnitude;
    return p;
}

} // namespace

double TTextToNumber::ToDouble(std::string_view text)
{
    const std::string_view number = SkipSpace(text);
    if (number.empty())
        return 0.0;
    double value = 0.0;
    if (ConvertPlainDecimal(number, value) == number.data() + number.size())
        return value;
    const char* last = number.data() + number.size();
    if (number[0] != '+') {
        const auto [ptr, ec] = std::from_chars(number.data(), last, value);
        if (ec == std::errc() && ptr == last)
            return value;
    }
    // The C library's own rules; the copy also stops it at an embedded NUL,
    // as it would stop at the end of a C string.
    const std::string copy(number);
    return std::strtod(copy.c_str(), nullptr);
}

bool TTextToNumber::ConvertPlainWord(std::string_view text, double& value, std::size_t& length)
{
    if (IsZeroWord(text, length)) {
        value = 0.0;
        return true;
    }
    const char* const stop = ConvertPlainDecimal(text, value);
    if (stop == nullptr || (stop != text.data() + text.size() && *stop != ' '))
        return false;
    length = static_cast<std::size_t>(stop - text.data());
    return true;
}

long TTextToNumber::ToLong(std::string_view text)
{
    const TIntegerText integer = ScanInteger(text);
    if (integer.negative) {
        const auto limit = static_cast<unsigned long long>(LONG_MAX) + 1;
        const unsigned long long magnitude = Magnitude(integer.digits, limit);
        return magnitude == limit ? LONG_MIN : -static_cast<long>(magnitude);
    }
    return static_cast<long>(Magnitude(integer.digits, LONG_MAX));
}

std::optional<std::int32_t> TTextToNumber::ToInt32(std::string_view text)
{
    const TIntegerText integer = ScanInteger(text);
    const unsigned long long limit = integer.negative ? 2147483648ULL : 2147483647ULL;
    const unsigned long long magnitude = Magnitude(integer.digits, limit + 1);
    if (magnitude > limit)
        return std::nullopt;
    return integer.negative ? static_cast<std::int32_t>(-static_cast<long long>(magnitude))
                            : static_cast<std::int32_t>(magnitude);
}

} // namespace quorvel
