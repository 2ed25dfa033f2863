#pragma once

#include "plot/TFigureLayout.h"
#include "plot/TPlotText.h"

#include <vector>

namespace quorvel {

// The legend of a figure in a given width: the entries of each group row by
// row, in as many columns as fit, each column as wide as its widest entry
// (an entry wider than the page has its label shortened in the middle);
// all groups on one row when they fit there. Then the notes, wrapped.
class TLegendLayout {
public:
    struct TResult {
        double Height = 0.0;
        std::vector<TRect> Keys;        // from the legend's top left corner
        std::vector<TPlacedText> Texts; // the same
    };

    // The key drawn before each label.
    static constexpr double kKeyWidth = 16.0;

    static TResult Compute(const TLegendSpec& legend, double width, const TPlotText& text);
};

} // namespace quorvel
