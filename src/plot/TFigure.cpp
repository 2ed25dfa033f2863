/*
 * Turns a figure's content into file bytes with cairo. Plan builds the panels' content and lays
 * them out in points from the page's millimetres. Draw paints each panel, then the legend keys,
 * then every placed text on top, and returns the canvas's bytes. Render runs both with one
 * TPlotText and gathers the warnings. Panels and keys pair with their layouts by index.
 */
#include "plot/TFigure.h"

#include <cairo.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace quorvel {

namespace {

void Stroke(cairo_t* cr, const TLineStyle& style)
{
    cairo_set_source_rgba(cr, style.Colour.R, style.Colour.G, style.Colour.B, style.Alpha);
    cairo_set_line_width(cr, style.Width);
    // An empty dash vector gives a solid line, so each stroke resets any dash left from the one
    // before. cairo_stroke also clears the path, so every caller builds a fresh path before the
    // next Stroke.
    cairo_set_dash(cr, style.Dash.data(), static_cast<int>(style.Dash.size()), 0.0);
    cairo_stroke(cr);
}

void Circle(cairo_t* cr, double x, double y, double radius)
{
    // Without a new sub-path the arc would be joined by a straight segment to the current point of
    // the path being built.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, radius, 0.0, 2.0 * std::numbers::pi);
}

void DrawMarker(cairo_t* cr, double x, double y, const TLineStyle& style, bool filled)
{
    Circle(cr, x, y, TPlotStyle::kMarkerRadius);
    if (filled) {
        cairo_set_source_rgba(cr, style.Colour.R, style.Colour.G, style.Colour.B, style.Alpha);
        cairo_fill(cr);
    } else {
        // A hollow marker is filled white first, so the line beneath it does not show through,
        // then ringed in the line's colour without its dash.
        cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
        cairo_fill_preserve(cr);
        TLineStyle ring = style;
        ring.Width = 0.8;
        ring.Dash.clear();
        Stroke(cr, ring);
    }
}

bool Finite(double x, double y)
{
    return std::isfinite(x) && std::isfinite(y);
}

// One stroke per line, each run of finite points a piece of it; a point
// alone is a dot.
void DrawLine(cairo_t* cr, const TPlotLine& line, const TPlacedPanel& panel)
{
    const std::size_t count = std::min(line.X.size(), line.Y.size());
    auto has = [&](std::size_t i) { return i < count && Finite(line.X[i], line.Y[i]); };
    std::vector<std::size_t> dots;
    std::size_t first = count, last = count;
    for (std::size_t i = 0; i < count; ++i) {
        if (!has(i))
            continue;
        // A finite point starts a piece when it comes first or follows a non-finite one. For Y =
        // [1, NaN, 3, 4], point 0 has no finite neighbour and becomes a dot, point 2 moves to, and
        // point 3 lines to.
        const bool starts = i == 0 || !has(i - 1);
        if (starts && !has(i + 1))
            dots.push_back(i);
        else if (starts)
            cairo_move_to(cr, panel.X.Map(line.X[i]), panel.Y.Map(line.Y[i]));
        else
            cairo_line_to(cr, panel.X.Map(line.X[i]), panel.Y.Map(line.Y[i]));
        // first and last count dots too, so the end markers sit on the outermost finite points
        // whether or not they join a piece.
        if (first == count)
            first = i;
        last = i;
    }
    Stroke(cr, line.Style);
    // Stroke has cleared the path, so the dots form a new path. Their radius is the line width, so
    // a lone point is about twice as wide as the line.
    for (const std::size_t i : dots)
        Circle(cr, panel.X.Map(line.X[i]), panel.Y.Map(line.Y[i]), line.Style.Width);
    if (!dots.empty()) {
        cairo_set_source_rgba(cr, line.Style.Colour.R, line.Style.Colour.G, line.Style.Colour.B, line.Style.Alpha);
        cairo_fill(cr);
    }
    if (line.EndMarkers && first < count) {
        // The first year gets a hollow marker and the last a filled one, matching the FirstYear
        // and LastYear keys in DrawKey.
        DrawMarker(cr, panel.X.Map(line.X[first]), panel.Y.Map(line.Y[first]), line.Style, false);
        DrawMarker(cr, panel.X.Map(line.X[last]), panel.Y.Map(line.Y[last]), line.Style, true);
    }
}

// Each run of years with both bounds is one filled shape.
void DrawBand(cairo_t* cr, const TPlotBand& band, const TPlacedPanel& panel)
{
    auto has = [&](std::size_t i) { return Finite(band.Lo[i], band.Hi[i]); };
    for (std::size_t start = 0; start < band.X.size();) {
        if (!has(start)) {
            ++start;
            continue;
        }
        std::size_t end = start;
        while (end + 1 < band.X.size() && has(end + 1))
            ++end;
        // Hi is traced forward and Lo backward, so each run closes into one outline.
        for (std::size_t i = start; i <= end; ++i)
            cairo_line_to(cr, panel.X.Map(band.X[i]), panel.Y.Map(band.Hi[i]));
        // This counts down from end to start without underflow when start is 0.
        for (std::size_t i = end + 1; i-- > start;)
            cairo_line_to(cr, panel.X.Map(band.X[i]), panel.Y.Map(band.Lo[i]));
        cairo_close_path(cr);
        start = end + 1;
    }
    // All runs share one fill, so they get one colour and one alpha.
    cairo_set_source_rgba(cr, band.Fill.R, band.Fill.G, band.Fill.B, band.Alpha);
    cairo_fill(cr);
}

void DrawPanel(cairo_t* cr, const TPanelContent& content, const TPlacedPanel& panel)
{
    const TRect& plot = panel.Plot;
    // Grid lines are drawn before the clip and the data, so the data covers them.
    for (const double value : panel.XTicks.Values) {
        cairo_move_to(cr, panel.X.Map(value), plot.Y);
        cairo_line_to(cr, panel.X.Map(value), plot.Bottom());
    }
    for (const double value : panel.YTicks.Values) {
        cairo_move_to(cr, plot.X, panel.Y.Map(value));
        cairo_line_to(cr, plot.Right(), panel.Y.Map(value));
    }
    Stroke(cr, TPlotStyle::Grid());

    cairo_save(cr);
    cairo_rectangle(cr, plot.X, plot.Y, plot.Width, plot.Height);
    cairo_clip(cr);
    // The clip keeps reference marks and out-of-range data inside the plot area. Painting order
    // puts faint lines below bands, and bands below the main lines.
    for (const double mark : content.Marks) {
        cairo_move_to(cr, panel.X.Map(mark), plot.Y);
        cairo_line_to(cr, panel.X.Map(mark), plot.Bottom());
    }
    Stroke(cr, TPlotStyle::Reference());
    for (const TPlotLine& line : content.Faint)
        DrawLine(cr, line, panel);
    for (const TPlotBand& band : content.Bands)
        DrawBand(cr, band, panel);
    for (const TPlotLine& line : content.Lines)
        DrawLine(cr, line, panel);
    // Restoring drops the clip before the frame and ticks, which stick out of the plot area.
    cairo_restore(cr);

    cairo_rectangle(cr, plot.X, plot.Y, plot.Width, plot.Height);
    for (const double value : panel.XTicks.Values) {
        cairo_move_to(cr, panel.X.Map(value), plot.Bottom());
        // Ticks point outward, down from the bottom edge and left from the left edge, and are
        // stroked with the frame in one path.
        cairo_rel_line_to(cr, 0.0, TFigureLayout::kTickLength);
    }
    for (const double value : panel.YTicks.Values) {
        cairo_move_to(cr, plot.X, panel.Y.Map(value));
        cairo_rel_line_to(cr, -TFigureLayout::kTickLength, 0.0);
    }
    Stroke(cr, TPlotStyle::Frame());
}

void DrawKey(cairo_t* cr, const TLegendKey& key, const TRect& box)
{
    const double middle = box.Y + box.Height / 2.0;
    switch (key.Kind) {
    case TLegendKey::TKind::Line:
        cairo_move_to(cr, box.X, middle);
        cairo_line_to(cr, box.Right(), middle);
        Stroke(cr, key.Style);
        break;
    case TLegendKey::TKind::Band:
        // The band key fills the middle 60% of its box's height.
        cairo_rectangle(cr, box.X, box.Y + box.Height * 0.2, box.Width, box.Height * 0.6);
        cairo_set_source_rgba(cr, key.Style.Colour.R, key.Style.Colour.G, key.Style.Colour.B, key.Style.Alpha);
        cairo_fill(cr);
        break;
    case TLegendKey::TKind::FirstYear:
    case TLegendKey::TKind::LastYear:
        DrawMarker(cr, box.X + box.Width / 2.0, middle, key.Style, key.Kind == TLegendKey::TKind::LastYear);
        break;
    case TLegendKey::TKind::Mark:
        cairo_move_to(cr, box.X + box.Width / 2.0, box.Y);
        cairo_line_to(cr, box.X + box.Width / 2.0, box.Bottom());
        Stroke(cr, key.Style);
        break;
    }
}

} // namespace

TFigure::TPlan TFigure::Plan(const TFigureContent& content, const TPageSetup& page, const TPlotText& text)
{
    TPlan plan{TFigurePanels::Make(content), {}};
    std::vector<TPanelSpec> specs;
    for (const TPanelContent& panel : plan.Content.Panels)
        specs.push_back(panel.Spec);
    // The layout works in points. The default 174 mm width is 174 × 72 / 25.4 ≈ 493.2 pt.
    plan.Layout = TFigureLayout::Compute(specs, plan.Content.Legend, page.WidthMm * TPageSetup::kPointsPerMm,
                                         page.HeightMm * TPageSetup::kPointsPerMm, text);
    return plan;
}

std::string TFigure::Draw(const TPlan& plan, const TPageSetup& page, const TPlotText& text)
{
    TPlotCanvas canvas(page.Format, plan.Layout.Width, plan.Layout.Height, page.Dpi);
    cairo_t* cr = canvas.Context();
    // Round joins keep sharp turns in data lines from spiking.
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (std::size_t i = 0; i < plan.Layout.Panels.size() && i < plan.Content.Panels.size(); ++i)
        DrawPanel(cr, plan.Content.Panels[i], plan.Layout.Panels[i]);
    for (std::size_t i = 0; i < plan.Layout.Keys.size() && i < plan.Content.Keys.size(); ++i)
        DrawKey(cr, plan.Content.Keys[i], plan.Layout.Keys[i]);
    // Texts come last so that tick labels and the legend are never covered by lines.
    for (const TPlacedText& placed : plan.Layout.Texts)
        text.Draw(cr, placed.Text, placed.Setting, placed.Box.X, placed.Box.Y, placed.Vertical);
    return canvas.Finish();
}

TFigure::TFile TFigure::Render(const TFigureContent& content, const TPageSetup& page)
{
    const TPlotText text;
    const TPlan plan = Plan(content, page, text);
    TFile file;
    const double heightMm = plan.Layout.Height / TPageSetup::kPointsPerMm;
    // A layout height of 180.3 mm against an asked 170 mm warns "181 mm … instead of 170 mm". The
    // 0.05 mm slack absorbs rounding from the point conversion, and an asked height of 0 never
    // warns.
    if (page.HeightMm > 0.0 && heightMm > page.HeightMm + 0.05)
        file.Warning = "the panels and the legend need a height of " + std::to_string(std::lround(std::ceil(heightMm))) +
                       " mm: the figure is that tall instead of " + std::to_string(std::lround(page.HeightMm)) +
                       " mm";
    // Content warnings follow, one per line after any height warning.
    for (const std::string& warning : plan.Content.Warnings)
        file.Warning += (file.Warning.empty() ? "" : "\n") + warning;
    file.Bytes = Draw(plan, page, text);
    return file;
}

} // namespace quorvel
