#include "plot/TPlotStyle.h"

#include <algorithm>

namespace quorvel {

namespace {

// Okabe & Ito (2008), "Color universal design": the seven colours besides
// black, the one hardest to see on white (yellow) last.
constexpr TColour kPalette[] = {TColour::Hex(0x0072b2), TColour::Hex(0xd55e00), TColour::Hex(0x009e73),
                                TColour::Hex(0xcc79a7), TColour::Hex(0xe69f00), TColour::Hex(0x56b4e9),
                                TColour::Hex(0xf0e442), TColour::Hex(0x000000)};
constexpr TColour kDarkGrey = TColour::Hex(0x666666);

// Patterns told apart by eye at a line width of 1 pt: solid, dashes of
// three lengths, dots and their mixtures.
const std::vector<double> kDashes[] = {
    {}, {4.0, 1.8}, {1.0, 1.4}, {4.0, 1.4, 1.0, 1.4}, {7.0, 2.0}, {2.2, 1.2}, {4.0, 1.4, 1.0, 1.4, 1.0, 1.4},
    {7.0, 1.6, 1.6, 1.6}};

} // namespace

TLineStyle TPlotStyle::Model(std::size_t index, bool withBaseline)
{
    index %= kMaxSingleLines;
    TColour colour = kPalette[index];
    if (withBaseline && colour == TColour::Hex(0x000000))
        colour = kDarkGrey;
    return {colour, 1.0, kDashes[index], 1.0};
}

TLineStyle TPlotStyle::Baseline()
{
    return {TColour::Hex(0x000000), 1.3, {}, 1.0};
}

TLineStyle TPlotStyle::Scenario(std::size_t index, bool withBaseline)
{
    // Black is left to the baseline, so the others take the seven colours.
    const std::size_t colours = withBaseline ? kMaxSingleLines - 1 : kMaxSingleLines;
    return {kPalette[index % colours], 1.3, {}, 1.0};
}

TLineStyle TPlotStyle::ScenarioModel(const TLineStyle& scenario, bool behindBands)
{
    return {scenario.Colour, behindBands ? 0.35 : 0.7, {}, behindBands ? 0.35 : 0.9};
}

TLineStyle TPlotStyle::Faint(std::size_t lines)
{
    const double alpha = std::clamp(4.0 / static_cast<double>(std::max<std::size_t>(lines, 1)), 0.03, 0.3);
    return {TColour::Hex(0x555555), 0.3, {}, alpha};
}

TLineStyle TPlotStyle::Median()
{
    return {kPalette[0], 1.3, {}, 1.0};
}

TLineStyle TPlotStyle::Reference()
{
    return {TColour::Hex(0x555555), 0.6, {2.0, 1.5}, 1.0};
}

TLineStyle TPlotStyle::Frame()
{
    return {TColour::Hex(0x333333), 0.5, {}, 1.0};
}

TLineStyle TPlotStyle::Grid()
{
    return {TColour::Hex(0xe3e3e3), 0.35, {}, 1.0};
}

} // namespace quorvel
