#pragma once

#include "plot/TFigureLayout.h"
#include "plot/TPlotSeries.h"
#include "plot/TPlotStyle.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// What one figure is made of.
struct TFigureContent {
    std::vector<TPlotSeries> Models;
    // The baseline of a comparison, drawn in black; none without one.
    std::optional<TPlotSeries> Baseline;
    // Added to the shift panel's title (the smoothing, say); empty for none.
    std::string ShiftNote;
    // The panels by name (TPanelNames); empty for the default ones.
    std::vector<std::string> Panels{};
    // The scenario the others are compared with, drawn in black; empty for
    // none.
    std::string BaselineGroup{};
    // The axis of the along, edges and rate panels ("x", "y", "bearing 45"),
    // and the names of the edges' quantiles ("q05", ...).
    std::string Axis = "x";
    std::vector<std::string> EdgeNames{};
};

struct TPlotLine {
    std::vector<double> X, Y; // data; NaN breaks the line
    TLineStyle Style;
    bool EndMarkers = false; // an open circle at the first point, a filled one at the last
};

struct TPlotBand {
    std::vector<double> X, Lo, Hi; // NaN breaks the band
    TColour Fill;
    double Alpha = 1.0;
};

struct TPanelContent {
    TPanelSpec Spec;
    std::vector<TPlotLine> Faint; // single models behind a summary
    std::vector<TPlotBand> Bands;
    std::vector<TPlotLine> Lines; // on top, in order
    std::vector<double> Marks;    // x of vertical marks (reference years)
};

struct TLegendKey {
    enum class TKind { Line, Band, FirstYear, LastYear, Mark };
    TKind Kind = TKind::Line;
    TLineStyle Style; // a band's colour and alpha are Style's
};

// What the figure draws, in data units, before anything is placed:
//   a. the weighted centroid's path (equal scales on both axes; an open
//      circle marks the first year, a filled one the last);
//   b. the shift distance from the reference year over the years;
//   c. the minimum convex polygon's area over the years.
// All three in one unit: km when every model's resolution is known, grid
// units when any is assumed (a note says so when only some are). Up to
// TPlotStyle::kMaxSingleLines models get a line each; more are shown by
// the median across models per year, its 25-75 % and 5-95 % bands and
// faint single lines behind them (an evenly spread choice of models when
// all would make too large a file). The baseline is black, on top.
//
// Other panels can be asked for by name (TPanelNames): the signed shift
// along the axis, the quantile edges along it, the shift rate per model
// (dots, and per group its median, 25-75 % and 5-95 % as an interval), and
// the shift's difference to the baseline scenario's. Time panels share one
// range of years and mark the reference year.
//
// Models with a group (a scenario) are drawn by group, a colour each (the
// baseline scenario black): the group's median with its 25-75 % and 5-95 %
// bands in the years where at least kMinBandModels of its models have a
// value, its models as thin lines. A median of fewer models than at the
// reference year is dashed, so that a model ending early shows. A group's
// path is its per-year median centroid where at least half its models
// have one. Throws std::runtime_error for more groups than colours and for
// panels the models cannot fill.
class TFigurePanels {
public:
    // Single lines behind a summary: at most this many, holding at most
    // about this many points, which keeps a vector figure of thousands of
    // models small and the lines' spread readable under the bands.
    static constexpr std::size_t kMaxFaintLines = 200;
    static constexpr std::size_t kFaintPointBudget = 40000;
    // A group's bands and median need this many models in a year.
    static constexpr std::size_t kMinBandModels = 5;
    // Years a model's shift rate needs from the reference year on.
    static constexpr std::size_t kMinRateYears = 3;

    static TFigurePanels Make(const TFigureContent& content);

    std::vector<TPanelContent> Panels;
    std::vector<TLegendKey> Keys; // one per label of Legend, group after group
    TLegendSpec Legend;
    bool GridUnits = false;
    // One line each: groups left out of the figure and why.
    std::vector<std::string> Warnings;
};

} // namespace quorvel
