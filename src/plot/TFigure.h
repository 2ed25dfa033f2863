#pragma once

#include "plot/TFigureLayout.h"
#include "plot/TFigurePanels.h"
#include "plot/TPlotCanvas.h"
#include "plot/TPlotText.h"

#include <string>

namespace quorvel {

// The printed size and the file format of a figure.
struct TPageSetup {
    static constexpr double kPointsPerMm = 72.0 / 25.4;

    double WidthMm = 174.0; // two columns of most journals
    double HeightMm = 0.0;  // 0: as tall as the panels and the legend need
    double Dpi = 300.0;     // PNG only
    TPlotCanvas::TFormat Format = TPlotCanvas::TFormat::Svg;
};

// The drawing routine: one figure of many models on any of the surfaces.
// Plan decides what is drawn where, Draw draws it; the plan's height is
// the page's, which is more than asked when the asked height is too small.
class TFigure {
public:
    struct TPlan {
        TFigurePanels Content;
        TFigureLayout::TResult Layout;
    };

    static TPlan Plan(const TFigureContent& content, const TPageSetup& page, const TPlotText& text);

    // The file's bytes; throws std::runtime_error when cairo fails.
    static std::string Draw(const TPlan& plan, const TPageSetup& page, const TPlotText& text);

    struct TFile {
        std::string Bytes;
        // Why the page is taller than asked and the groups left out, a
        // line each; empty for none.
        std::string Warning;
    };
    // Plan and Draw with text of its own.
    static TFile Render(const TFigureContent& content, const TPageSetup& page);
};

} // namespace quorvel
