#include "plot/TFigureLayout.h"

#include "plot/TLegendLayout.h"
#include "plot/TPlotStyle.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

constexpr double kMargin = 4.0;
constexpr double kColumnGap = 10.0;
constexpr double kRowGap = 8.0;
constexpr double kTickGap = 1.5;      // a tick to its label
constexpr double kAxisLabelGap = 2.0; // tick labels to the axis label
constexpr double kLabelSpacing = 4.0; // between neighbouring x tick labels
constexpr double kMinPlot = 40.0;     // the smallest plot area side
// With a fitting height, panels go side by side while each cell is at
// least this wide, and a cell is at most this tall.
constexpr double kMinCellWidth = 125.0;
constexpr double kMaxCellHeight = 170.0;
constexpr double kLegendGap = 7.0; // panels to a legend below them

const TTextSetting kTickText{{TPlotStyle::kTickFont, false}};

TTextSetting Fitted(TTextStyle style, double width, bool ellipsize, bool centred = false, int lines = 1)
{
    return {style, std::max(width, 1.0), ellipsize, centred, lines};
}

// An axis label: on two lines when it is longer than its axis.
TTextSetting AxisLabel(double length)
{
    return Fitted({TPlotStyle::kLabelFont, false}, length, true, true, 2);
}

TRect Moved(TRect rect, double dx, double dy)
{
    rect.X += dx;
    rect.Y += dy;
    return rect;
}

// The shortest axis along which the label fits on its two lines.
double ShortestAxisFor(const std::string& label, const TPlotText& text)
{
    double lo = 0.0, hi = text.Measure(label, {{TPlotStyle::kLabelFont, false}}).Width + 1.0;
    while (hi - lo > 0.5) {
        const double middle = (lo + hi) / 2.0;
        (text.Fits(label, AxisLabel(middle)) ? hi : lo) = middle;
    }
    return hi;
}

// The measured parts of the panels that do not depend on the data.
struct TFrameText {
    double TickHeight = 0.0;
    double LabelHeight = 0.0; // one line of an axis label
    double TitleGap = 0.0;    // title to plot area: room for the top y tick label
    double BelowPlot = 0.0;   // plot area to the x tick labels' top
    double Bottom = 0.0;      // plot area to the cell's bottom

    explicit TFrameText(const TPlotText& text)
    {
        TickHeight = text.Measure("0123456789", kTickText).Height;
        LabelHeight = text.Measure("Ag", {{TPlotStyle::kLabelFont, false}}).Height;
        // The lowest and the highest y tick label are centred on the frame's
        // edges: half of each sticks out above and below the plot area.
        TitleGap = std::max(4.0, TickHeight / 2.0 + 1.5);
        BelowPlot = std::max(TFigureLayout::kTickLength + kTickGap, TickHeight / 2.0 + 1.0);
        Bottom = BelowPlot + TickHeight + kAxisLabelGap + LabelHeight;
    }
};

struct TGrid {
    std::size_t Columns = 1, Rows = 1;
    double CellWidth = 0.0, CellHeight = 0.0;
    bool LegendInCell = false; // in the grid's empty last cell, else below
    TLegendLayout::TResult Legend;
    double Height = 0.0;
    std::vector<double> TitleHeights; // per row
};

double TitleHeight(const TPanelSpec& panel, double width, const TPlotText& text)
{
    return text.Measure(panel.Title, Fitted({TPlotStyle::kTitleFont, true}, width, false)).Height;
}

TGrid Arrange(const std::vector<TPanelSpec>& panels, const TLegendSpec& legend, std::size_t columns, double width,
              double height, const TFrameText& frame, const TPlotText& text)
{
    TGrid grid;
    const std::size_t count = std::max<std::size_t>(panels.size(), 1);
    grid.Columns = columns;
    grid.Rows = (count + columns - 1) / columns;
    const double rows = static_cast<double>(grid.Rows);
    const double inner = width - 2.0 * kMargin;
    grid.CellWidth = (inner - static_cast<double>(columns - 1) * kColumnGap) / static_cast<double>(columns);
    grid.TitleHeights.assign(grid.Rows, 0.0);
    for (std::size_t i = 0; i < panels.size(); ++i)
        grid.TitleHeights[i / columns] =
            std::max(grid.TitleHeights[i / columns], TitleHeight(panels[i], grid.CellWidth, text));
    const double tallestTitle = *std::max_element(grid.TitleHeights.begin(), grid.TitleHeights.end());
    // Plot areas tall enough for their y axis labels.
    double minPlot = kMinPlot;
    for (const TPanelSpec& panel : panels)
        minPlot = std::max(minPlot, ShortestAxisFor(panel.YLabel, text));
    const double minCell = tallestTitle + frame.TitleGap + minPlot + frame.Bottom;

    grid.LegendInCell = grid.Columns * grid.Rows > count;
    grid.Legend = TLegendLayout::Compute(legend, grid.LegendInCell ? grid.CellWidth : inner, text);
    auto below = [&] { return grid.LegendInCell || grid.Legend.Height == 0.0 ? 0.0 : kLegendGap + grid.Legend.Height; };
    auto cellHeight = [&] {
        if (height > 0.0)
            return (height - 2.0 * kMargin - (rows - 1.0) * kRowGap - below()) / rows;
        const double fitting = grid.CellWidth * (columns == 1 ? 0.62 : 0.8);
        return std::min(std::max(fitting, minCell), std::max(kMaxCellHeight, minCell));
    };
    grid.CellHeight = cellHeight();
    if (grid.LegendInCell && grid.Legend.Height > grid.CellHeight) {
        grid.LegendInCell = false;
        grid.Legend = TLegendLayout::Compute(legend, inner, text);
        grid.CellHeight = cellHeight();
    }
    grid.CellHeight = std::max(grid.CellHeight, minCell);
    grid.Height = 2.0 * kMargin + rows * grid.CellHeight + (rows - 1.0) * kRowGap + below();
    return grid;
}

// As many ticks as the axis has room for, their labels apart: x tick
// labels by kLabelSpacing, y tick labels by a third of their height. Two
// ticks at least when their labels can be apart at all, even if the axis
// is short for them.
TTicks FitTicks(const TInterval& interval, bool integers, bool horizontal, const TPlotScale& scale, double length,
                const TFrameText& frame, const TPlotText& text)
{
    auto apart = [&](const TTicks& ticks) {
        const std::vector<std::string> labels = ticks.Labels();
        for (std::size_t i = 1; i < labels.size(); ++i) {
            const double distance = std::fabs(scale.Map(ticks.Values[i]) - scale.Map(ticks.Values[i - 1]));
            const double needed = horizontal ? (text.Measure(labels[i], kTickText).Width +
                                                text.Measure(labels[i - 1], kTickText).Width) / 2.0 +
                                                   kLabelSpacing
                                             : frame.TickHeight * 1.35;
            if (distance < needed)
                return false;
        }
        return true;
    };
    constexpr std::size_t kMost = 8;
    const double room = horizontal ? 22.0 : frame.TickHeight * 2.5;
    const auto fitting = static_cast<std::size_t>(std::clamp(length / room, 3.0, static_cast<double>(kMost)));
    std::vector<std::size_t> counts;
    for (std::size_t count = fitting; count >= 1; --count)
        counts.push_back(count);
    for (std::size_t count = fitting + 1; count <= kMost; ++count)
        counts.push_back(count);
    for (const std::size_t count : counts) {
        TTicks ticks = TPlotScale::Ticks(interval, count, integers);
        if (ticks.Values.size() >= 2 && apart(ticks))
            return ticks;
    }
    return TPlotScale::Ticks(interval, 1, integers);
}

struct TAxesFit {
    TPlacedPanel Placed;
    double NeedLeft = 0.0;  // from the cell's left edge to the plot area
    double NeedRight = 0.0; // from the plot area to the cell's right edge
};

// Scales and ticks of one panel in a plot area, and the room its labels need.
TAxesFit FitAxes(const TPanelSpec& spec, const TRect& plot, const TFrameText& frame, const TPlotText& text)
{
    TInterval x = TPlotScale::Padded(spec.X, false);
    TInterval y = TPlotScale::Padded(spec.Y, spec.YFromZero);
    if (spec.EqualScales) {
        const double perPoint = std::max(x.Span() / plot.Width, y.Span() / plot.Height);
        const double xMid = (x.Lo + x.Hi) / 2.0, yMid = (y.Lo + y.Hi) / 2.0;
        x = {xMid - perPoint * plot.Width / 2.0, xMid + perPoint * plot.Width / 2.0};
        y = {yMid - perPoint * plot.Height / 2.0, yMid + perPoint * plot.Height / 2.0};
    }
    TAxesFit fit;
    TPlacedPanel& placed = fit.Placed;
    placed.Plot = plot;
    placed.X = TPlotScale(x.Lo, x.Hi, plot.X, plot.Right());
    placed.Y = TPlotScale(y.Lo, y.Hi, plot.Bottom(), plot.Y);
    placed.XTicks = FitTicks(x, spec.IntegerX, true, placed.X, plot.Width, frame, text);
    placed.YTicks = FitTicks(y, false, false, placed.Y, plot.Height, frame, text);

    double widest = 0.0;
    for (const std::string& label : placed.YTicks.Labels())
        widest = std::max(widest, text.Measure(label, kTickText).Width);
    const double yLabel = text.Measure(spec.YLabel, AxisLabel(plot.Height)).Height;
    fit.NeedLeft = yLabel + kAxisLabelGap + widest + kTickGap + TFigureLayout::kTickLength;
    const std::vector<std::string> labels = placed.XTicks.Labels();
    fit.NeedRight = 1.0;
    if (!labels.empty()) {
        const double firstHalf = text.Measure(labels.front(), kTickText).Width / 2.0;
        const double lastHalf = text.Measure(labels.back(), kTickText).Width / 2.0;
        fit.NeedLeft = std::max(fit.NeedLeft, firstHalf - (placed.X.Map(placed.XTicks.Values.front()) - plot.X));
        fit.NeedRight = std::max(fit.NeedRight, lastHalf - (plot.Right() - placed.X.Map(placed.XTicks.Values.back())));
    }
    return fit;
}

} // namespace

bool TRect::Overlaps(const TRect& other) const
{
    return X < other.Right() && other.X < Right() && Y < other.Bottom() && other.Y < Bottom();
}

bool TRect::Contains(const TRect& other) const
{
    return other.X >= X && other.Right() <= Right() && other.Y >= Y && other.Bottom() <= Bottom();
}

TFigureLayout::TResult TFigureLayout::Compute(const std::vector<TPanelSpec>& panels, const TLegendSpec& legend,
                                              double widthPt, double heightPt, const TPlotText& text)
{
    const TFrameText frame(text);
    const std::size_t most = std::max<std::size_t>(panels.size(), 1);
    TGrid grid;
    if (heightPt > 0.0) {
        // The arrangement whose panels are largest, counting their height
        // a bit more: a plot area is best a little wider than tall.
        double best = -1.0;
        for (std::size_t columns = most; columns >= 1; --columns) {
            TGrid candidate = Arrange(panels, legend, columns, widthPt, heightPt, frame, text);
            // Columns too narrow for their tick labels: better a taller page.
            if (columns > 1 && candidate.CellWidth < kMinCellWidth)
                continue;
            const bool fits = candidate.Height <= heightPt + 1e-6;
            const double score = std::min(candidate.CellWidth, 1.25 * candidate.CellHeight) + (fits ? 1e6 : 0.0);
            if (score > best) {
                best = score;
                grid = std::move(candidate);
            }
        }
    } else {
        std::size_t columns = most;
        while (columns > 1 &&
               (widthPt - 2.0 * kMargin - static_cast<double>(columns - 1) * kColumnGap) / static_cast<double>(columns) <
                   kMinCellWidth)
            --columns;
        grid = Arrange(panels, legend, columns, widthPt, 0.0, frame, text);
    }

    TResult result;
    result.Width = widthPt;
    result.Height = std::max(grid.Height, heightPt);
    result.Columns = grid.Columns;
    auto cellX = [&](std::size_t i) {
        return kMargin + static_cast<double>(i % grid.Columns) * (grid.CellWidth + kColumnGap);
    };
    auto cellY = [&](std::size_t i) {
        return kMargin + static_cast<double>(i / grid.Columns) * (grid.CellHeight + kRowGap);
    };
    auto plotTop = [&](std::size_t i) { return cellY(i) + grid.TitleHeights[i / grid.Columns] + frame.TitleGap; };
    // Less the row's title.
    const double plotHeight = grid.CellHeight - frame.TitleGap - frame.Bottom;

    // The room left and right of the plot areas, the same down a column so
    // that stacked axes line up; it only grows, so this settles.
    std::vector<double> left(grid.Columns, frame.LabelHeight + kAxisLabelGap + 20.0 + kTickGap + TFigureLayout::kTickLength);
    std::vector<double> right(grid.Columns, 1.0);
    std::vector<TAxesFit> fits(panels.size());
    for (int round = 0; round < 8; ++round) {
        bool settled = true;
        for (std::size_t i = 0; i < panels.size(); ++i) {
            const std::size_t column = i % grid.Columns;
            const double title = grid.TitleHeights[i / grid.Columns];
            const TRect plot{cellX(i) + left[column], plotTop(i), grid.CellWidth - left[column] - right[column],
                             plotHeight - title};
            fits[i] = FitAxes(panels[i], plot, frame, text);
        }
        for (std::size_t i = 0; i < panels.size(); ++i) {
            const std::size_t column = i % grid.Columns;
            if (fits[i].NeedLeft > left[column] + 1e-9 || fits[i].NeedRight > right[column] + 1e-9) {
                left[column] = std::max(left[column], fits[i].NeedLeft);
                right[column] = std::max(right[column], fits[i].NeedRight);
                settled = false;
            }
        }
        if (settled)
            break;
    }

    for (std::size_t i = 0; i < panels.size(); ++i) {
        const TPanelSpec& spec = panels[i];
        const TPlacedPanel& placed = fits[i].Placed;
        const TRect& plot = placed.Plot;
        result.Panels.push_back(placed);
        const TTextSetting title = Fitted({TPlotStyle::kTitleFont, true}, grid.CellWidth, false);
        const TTextExtent titleSize = text.Measure(spec.Title, title);
        result.Texts.push_back({spec.Title, title, {cellX(i), cellY(i), titleSize.Width, titleSize.Height}});
        const std::vector<std::string> yLabels = placed.YTicks.Labels();
        for (std::size_t t = 0; t < yLabels.size(); ++t) {
            const TTextExtent size = text.Measure(yLabels[t], kTickText);
            const double y = placed.Y.Map(placed.YTicks.Values[t]);
            result.Texts.push_back({yLabels[t], kTickText,
                                    {plot.X - TFigureLayout::kTickLength - kTickGap - size.Width, y - size.Height / 2.0, size.Width,
                                     size.Height}});
        }
        const std::vector<std::string> xLabels = placed.XTicks.Labels();
        for (std::size_t t = 0; t < xLabels.size(); ++t) {
            const TTextExtent size = text.Measure(xLabels[t], kTickText);
            const double x = placed.X.Map(placed.XTicks.Values[t]);
            result.Texts.push_back(
                {xLabels[t], kTickText, {x - size.Width / 2.0, plot.Bottom() + frame.BelowPlot, size.Width, size.Height}});
        }
        const TTextSetting xLabel = Fitted({TPlotStyle::kLabelFont, false}, plot.Width, true, true, 1);
        const TTextExtent xSize = text.Measure(spec.XLabel, xLabel);
        result.Texts.push_back({spec.XLabel, xLabel,
                                {plot.X + (plot.Width - xSize.Width) / 2.0,
                                 plot.Bottom() + frame.BelowPlot + frame.TickHeight + kAxisLabelGap, xSize.Width,
                                 xSize.Height}});
        const TTextSetting yLabel = AxisLabel(plot.Height);
        const TTextExtent ySize = text.Measure(spec.YLabel, yLabel);
        result.Texts.push_back({spec.YLabel, yLabel,
                                {cellX(i), plot.Y + (plot.Height - ySize.Width) / 2.0, ySize.Height, ySize.Width},
                                true});
    }

    // The legend: in the empty cell, level with that row's plot areas, or
    // below the panels.
    double legendX = kMargin, legendY = kMargin + static_cast<double>(grid.Rows) * (grid.CellHeight + kRowGap) -
                                        kRowGap + kLegendGap;
    if (grid.LegendInCell) {
        legendX = cellX(panels.size());
        legendY = cellY(panels.size());
        if (plotTop(panels.size()) - legendY + grid.Legend.Height <= grid.CellHeight)
            legendY = plotTop(panels.size());
    }
    for (const TRect& key : grid.Legend.Keys)
        result.Keys.push_back(Moved(key, legendX, legendY));
    for (TPlacedText placed : grid.Legend.Texts) {
        placed.Box = Moved(placed.Box, legendX, legendY);
        result.Texts.push_back(std::move(placed));
    }
    return result;
}

} // namespace quorvel
