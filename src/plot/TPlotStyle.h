#pragma once

#include <cstddef>
#include <vector>

namespace quorvel {

struct TColour {
    double R = 0.0, G = 0.0, B = 0.0;

    // From 0xRRGGBB.
    static constexpr TColour Hex(unsigned rgb)
    {
        return {((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0};
    }
    friend bool operator==(const TColour&, const TColour&) = default;
};

// How a line is stroked; lengths in points (1/72 inch).
struct TLineStyle {
    TColour Colour;
    double Width = 1.0;
    // On and off lengths; empty for a solid line.
    std::vector<double> Dash;
    double Alpha = 1.0;
};

// The look of the figure in one place. Sizes are points at the printed
// size, so a figure of any --plot-size has the same type sizes and strokes.
class TPlotStyle {
public:
    static constexpr const char* kFontFamily = "DejaVu Sans";
    static constexpr double kTickFont = 7.0;
    static constexpr double kLabelFont = 8.0;
    static constexpr double kTitleFont = 8.5;
    static constexpr double kLegendFont = 7.0;

    // Up to this many models get a line of their own; more are summarised.
    static constexpr std::size_t kMaxSingleLines = 8;

    // Model `index` (below kMaxSingleLines) drawn on its own: an Okabe-Ito
    // colour and a dash pattern of its own, so that the lines stay apart in
    // grey print and for colour-blind readers. Black is the baseline's when
    // there is one; the eighth model is then dark grey.
    static TLineStyle Model(std::size_t index, bool withBaseline);
    static TLineStyle Baseline();
    // Scenario `index` (below kMaxSingleLines) of a grouped figure: its
    // median line in an Okabe-Ito colour of its own; black is the
    // baseline scenario's when there is one.
    static TLineStyle Scenario(std::size_t index, bool withBaseline);
    // A single model of a scenario in its colour: thin, and faint when
    // it lies behind the scenario's bands.
    static TLineStyle ScenarioModel(const TLineStyle& scenario, bool behindBands);
    // The thin lines of single models behind a summary; the more lines, the
    // fainter each, so that their overlap shows where most of them run.
    static TLineStyle Faint(std::size_t lines);
    // The median line and the colour of its bands.
    static TLineStyle Median();
    static constexpr double kOuterBandAlpha = 0.18; // 5-95 %
    static constexpr double kInnerBandAlpha = 0.32; // 25-75 %
    // The vertical mark at the reference year.
    static TLineStyle Reference();
    static TLineStyle Frame();
    static TLineStyle Grid();
    static constexpr TColour kText = TColour::Hex(0x000000);
    // Radius of the first- and last-year circles.
    static constexpr double kMarkerRadius = 1.7;
};

} // namespace quorvel
