#pragma once

#include "plot/TPlotScale.h"
#include "plot/TPlotText.h"

#include <cstddef>
#include <string>
#include <vector>

namespace quorvel {

// A rectangle on the page, in points from the top left corner.
struct TRect {
    double X = 0.0, Y = 0.0, Width = 0.0, Height = 0.0;

    double Right() const { return X + Width; }
    double Bottom() const { return Y + Height; }
    // True when the two share more than an edge.
    bool Overlaps(const TRect& other) const;
    bool Contains(const TRect& other) const;
};

// What the layout must make room for in one panel.
struct TPanelSpec {
    std::string Title, XLabel, YLabel;
    TInterval X, Y; // the data to show
    bool EqualScales = false; // a unit as long on the page along x as along y
    bool IntegerX = false;    // ticks at whole numbers only (years)
    bool YFromZero = false;
};

// The legend: groups of labels, one label per key, then notes of a line or
// more. A group that does not fit beside the others starts a row.
struct TLegendSpec {
    std::vector<std::vector<std::string>> Groups;
    std::vector<std::string> Notes;
};

struct TPlacedText {
    std::string Text;
    TTextSetting Setting;
    TRect Box; // on the page; for vertical text the box of the turned text
    bool Vertical = false;
};

struct TPlacedPanel {
    TRect Plot; // the data area inside the axes
    TPlotScale X, Y;
    TTicks XTicks, YTicks;
};

// Where everything of the figure goes on a page of a given width, and a
// given or a fitting height. Every text is measured: titles wrap within
// their panel, tick labels are thinned until they keep apart, the plot
// areas leave room for the labels around them, and the legend takes as
// many columns as its widest entry allows. No two texts overlap and none
// leaves the page. Panels go side by side, in a 2 x 2 grid (the legend in
// the fourth cell) or stacked, whichever gives the larger panels on the
// page; with a fitting height, side by side on a page wide enough for it.
class TFigureLayout {
public:
    static constexpr double kTickLength = 2.5;

    struct TResult {
        double Width = 0.0, Height = 0.0;
        std::size_t Columns = 0; // panels side by side
        std::vector<TPlacedPanel> Panels;
        std::vector<TRect> Keys; // one per legend label, group after group
        std::vector<TPlacedText> Texts;
    };

    // `heightPt` 0 chooses a fitting height. A height too small for the
    // panels' minimum size and the legend gives a taller page: the result's
    // Height says how tall.
    static TResult Compute(const std::vector<TPanelSpec>& panels, const TLegendSpec& legend, double widthPt,
                           double heightPt, const TPlotText& text);
};

} // namespace quorvel
