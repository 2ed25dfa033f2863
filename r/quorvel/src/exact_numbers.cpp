#include <cpp11.hpp>

#include <charconv>
#include <string>

// Decimal text to the nearest double, as std::from_chars converts it; NA for
// an empty or malformed field. R's own conversion can be one unit in the
// last place off for numbers of 17 digits, so the tests that compare with
// the exact tables of the command-line tools read them with this.
[[cpp11::register]] cpp11::doubles exact_numbers_(cpp11::strings text)
{
    cpp11::writable::doubles values(text.size());
    for (R_xlen_t i = 0; i < text.size(); ++i) {
        const std::string field = cpp11::is_na(text[i]) ? std::string() : std::string(text[i]);
        double value = 0.0;
        const char* end = field.data() + field.size();
        const auto [stop, error] = std::from_chars(field.data(), end, value);
        values[i] = field.empty() || error != std::errc() || stop != end ? NA_REAL : value;
    }
    return values;
}
