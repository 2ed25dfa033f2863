#pragma once

#include <memory>
#include <string>

typedef struct _cairo cairo_t;
typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;

namespace quorvel {

struct TTextStyle {
    double Size = 7.0; // points
    bool Bold = false;
};

// How a block of text is set: wrapped at a width, or cut short with an
// ellipsis in the middle, or on one line.
struct TTextSetting {
    TTextStyle Style;
    double Width = 0.0; // points; 0: one line, as long as it is
    bool Ellipsize = false; // at Width instead of wrapping
    bool Centred = false;   // lines centred in the block instead of flush left
    // With Ellipsize: wrapped into up to this many lines before the
    // ellipsis; 1 keeps one line.
    int MaxLines = 1;
};

// The size of a block of text and where its ink starts relative to the
// point it is drawn from.
struct TTextExtent {
    double Width = 0.0, Height = 0.0;
    double OffsetX = 0.0, OffsetY = 0.0;
};

// Text set by Pango and measured in points, the same on every surface: the
// figure's layout measures with it, and the drawing sets the same text
// with the same settings, so what was measured is what is drawn. Metrics
// are not hinted, so a PNG at any resolution has the layout of the PDF.
class TPlotText {
public:
    TPlotText();
    ~TPlotText();
    TPlotText(const TPlotText&) = delete;
    TPlotText& operator=(const TPlotText&) = delete;

    // The logical box of the text (ascent to descent of every line, from
    // the first character's origin to the end of the longest line).
    TTextExtent Measure(const std::string& text, const TTextSetting& setting) const;
    // False when the setting cuts the text short with an ellipsis.
    bool Fits(const std::string& text, const TTextSetting& setting) const;

    // Draws the text with its logical box's top left corner at (x, y);
    // `vertical` turns it to read upwards, the box's top left corner then
    // being where the rotated box's top left corner lands on the page.
    void Draw(cairo_t* cr, const std::string& text, const TTextSetting& setting, double x, double y,
              bool vertical) const;

private:
    struct TLayoutDeleter {
        void operator()(PangoLayout* layout) const;
    };
    using TLayout = std::unique_ptr<PangoLayout, TLayoutDeleter>;
    TLayout Layout(const std::string& text, const TTextSetting& setting) const;

    struct TContextDeleter {
        void operator()(PangoContext* context) const;
    };
    std::unique_ptr<PangoContext, TContextDeleter> context_;
};

} // namespace quorvel
