/*
 * Sets and measures text with Pango on a font map of its own, whose context counts 72 units per
 * inch and uses unhinted metrics, so every size is in points whatever the cairo surface. Measure,
 * Fits and Draw each build a fresh layout through Layout from the text and setting they are given,
 * so a measured box is the drawn box as long as the caller passes the same arguments. Draw puts
 * the logical box's top left corner at the given point, turned to read upwards on request.
 */
#include "plot/TPlotText.h"

#include "plot/TPlotStyle.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace quorvel {

namespace {

// Pango counts PANGO_SCALE units per point at this context's resolution, e.g. 7168 units are 7
// points.
double Points(int pangoUnits)
{
    return static_cast<double>(pangoUnits) / PANGO_SCALE;
}

} // namespace

void TPlotText::TLayoutDeleter::operator()(PangoLayout* layout) const
{
    g_object_unref(layout);
}

void TPlotText::TContextDeleter::operator()(PangoContext* context) const
{
    g_object_unref(context);
}

TPlotText::TPlotText()
{
    // A font map of our own: the default one is shared by the thread and
    // keeps what other code set on it.
    PangoFontMap* fontMap = pango_cairo_font_map_new();
    context_.reset(pango_font_map_create_context(fontMap));
    g_object_unref(fontMap); // the context holds it
    if (!context_)
        throw std::runtime_error("cannot set text: Pango has no font map");
    // One unit of the page is one point, whatever the surface.
    pango_cairo_context_set_resolution(context_.get(), 72.0);
    // Hinting off for metrics and outlines and unrounded glyph positions keep fractional advances,
    // so widths do not snap to one resolution's pixel grid.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context_.get(), options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context_.get(), FALSE);
}

TPlotText::~TPlotText() = default;

TPlotText::TLayout TPlotText::Layout(const std::string& text, const TTextSetting& setting) const
{
    // A new layout per call, released by TLayout when the caller drops it.
    TLayout layout(pango_layout_new(context_.get()));
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, TPlotStyle::kFontFamily);
    pango_font_description_set_weight(font, setting.Style.Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // The size in Pango units, e.g. 8.5 pt becomes 8704.
    pango_font_description_set_size(font, static_cast<int>(std::lround(setting.Style.Size * PANGO_SCALE)));
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);
    // Without a positive width the layout has no bound, so nothing is wrapped or ellipsized.
    if (setting.Width > 0.0) {
        // Rounded down so the layout never exceeds the width asked for.
        pango_layout_set_width(layout.get(), static_cast<int>(std::floor(setting.Width * PANGO_SCALE)));
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
        if (setting.Ellipsize) {
            // On one line the middle is cut so both the start and the end of the text stay
            // visible.
            pango_layout_set_ellipsize(layout.get(), setting.MaxLines > 1 ? PANGO_ELLIPSIZE_END
                                                                           : PANGO_ELLIPSIZE_MIDDLE);
            // A negative height counts lines.
            pango_layout_set_height(layout.get(), -std::max(setting.MaxLines, 1));
        }
    }
    pango_layout_set_alignment(layout.get(), setting.Centred ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    return layout;
}

TTextExtent TPlotText::Measure(const std::string& text, const TTextSetting& setting) const
{
    const TLayout layout = Layout(text, setting);
    PangoRectangle logical;
    // The logical box, not the ink box, so lines of different glyphs measure alike.
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    return {Points(logical.width), Points(logical.height), Points(logical.x), Points(logical.y)};
}

bool TPlotText::Fits(const std::string& text, const TTextSetting& setting) const
{
    // Also true when the setting does not ellipsize at all.
    return !pango_layout_is_ellipsized(Layout(text, setting).get());
}

void TPlotText::Draw(cairo_t* cr, const std::string& text, const TTextSetting& setting, double x, double y,
                     bool vertical) const
{
    const TLayout layout = Layout(text, setting);
    PangoRectangle logical;
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    // Saved and restored so the colour, translation and rotation do not reach the caller's later
    // drawing.
    cairo_save(cr);
    cairo_set_source_rgb(cr, TPlotStyle::kText.R, TPlotStyle::kText.G, TPlotStyle::kText.B);
    cairo_translate(cr, x, y);
    // Example: a box 40 wide at (10, 100) moves the origin to (10, 140) and the text runs upwards
    // to y 100, its top edge at x 10.
    if (vertical) {
        // Reading upwards: the text's top edge is the box's left edge.
        cairo_translate(cr, 0.0, Points(logical.width));
        cairo_rotate(cr, -std::numbers::pi / 2.0);
    }
    // Subtracting the box's offset puts the logical box's corner, not the layout's origin, at the
    // point.
    cairo_move_to(cr, -Points(logical.x), -Points(logical.y));
    pango_cairo_show_layout(cr, layout.get());
    cairo_restore(cr);
}

} // namespace quorvel
