/*
 * Turns the command-line arguments into run settings. The file name, start year, an unused XorY
 * slot and the delimiter are required; burn-in, the patch size threshold, and a smoothing type
 * with its window may follow in that order. Too few arguments give no settings so that the caller
 * prints the usage, while a rejected number or an unknown type throws.
 */
#include "driver/TRunSettings.h"

#include "mp/TMessageText.h"
#include "mp/TTextToNumber.h"

#include <stdexcept>
#include <string_view>

namespace quorvel {

namespace {

// Converts one argument to a 32-bit integer, naming its position and name in the error when the
// conversion yields nothing.
std::int32_t IntegerArgument(const char* text, int position, const char* name)
{
    const std::optional<std::int32_t> value = TTextToNumber::ToInt32(text);
    if (!value)
        throw std::runtime_error("argument " + std::to_string(position) + " (" + name + ") " +
                                 TMessageText::Quote(text) + " is outside the range -2147483648 to 2147483647");
    return *value;
}

} // namespace

std::optional<TRunSettings> TRunSettings::ParseCommandLine(int argc, const char* const* argv)
{
    const int count = argc - 1;
    if (count < 4)
        return std::nullopt;
    TRunSettings settings;
    settings.FileName = argv[1];
    settings.StartYear = IntegerArgument(argv[2], 2, "startyear");
    // Argument 3 (XorY) is positional only; its text is never used.
    settings.Delimiter = argv[4];
    if (count >= 5)
        settings.BurnIn = IntegerArgument(argv[5], 5, "burn-in");
    if (count >= 6)
        settings.PatchSizeThreshold = IntegerArgument(argv[6], 6, "patch_size_threshold");
    if (count >= 7) {
        const std::string_view type = argv[7];
        if (type == "sma")
            settings.MovingAverageType = TSmoothing::SimpleMovingAverage;
        else if (type == "exp")
            settings.MovingAverageType = TSmoothing::Exponential;
        else
            throw std::runtime_error("Unknown moving average");
        // The type and its window form one optional group.
        if (count < 8)
            return std::nullopt;
        settings.WindowSize = IntegerArgument(argv[8], 8, "window_size");
    }
    return settings;
}

} // namespace quorvel
