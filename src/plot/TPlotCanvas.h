#pragma once

#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace quorvel {

// The cairo surface the figure is drawn on, chosen by the file format, and
// the document it makes, in memory. Every surface is drawn in points
// (1/72 inch) from the top left corner, so one drawing routine serves all,
// on white paper.
//   PDF: vector, fonts embedded as subsets; no creation date, so the same
//        figure gives the same bytes.
//   SVG: vector, width and height in points; text as glyph outlines; the
//        same figure gives the same bytes.
//   PNG: `dpi` pixels per inch, the resolution recorded in
//        the file (pHYs) so that layout programs place it at its size.
class TPlotCanvas {
public:
    enum class TFormat { Pdf, Svg, Png };

    // By the name's ending, in any case: .pdf, .svg or .png; none for others.
    // Defined here: quorvel-metrics checks names with it and links no cairo.
    static std::optional<TFormat> FormatOf(std::string_view fileName)
    {
        const auto dot = fileName.rfind('.');
        if (dot == std::string_view::npos)
            return std::nullopt;
        std::string ending(fileName.substr(dot + 1));
        for (char& c : ending)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ending == "pdf")
            return TFormat::Pdf;
        if (ending == "svg")
            return TFormat::Svg;
        if (ending == "png")
            return TFormat::Png;
        return std::nullopt;
    }

    TPlotCanvas(TFormat format, double widthPt, double heightPt, double dpi);
    ~TPlotCanvas();
    TPlotCanvas(const TPlotCanvas&) = delete;
    TPlotCanvas& operator=(const TPlotCanvas&) = delete;

    cairo_t* Context() const { return cr_.get(); }

    // Ends the drawing and returns the file's bytes; throws
    // std::runtime_error with cairo's reason when the drawing failed.
    std::string Finish();

    // The pixel size of a PNG of that size in points.
    static int Pixels(double points, double dpi);

private:
    struct TSurfaceDeleter {
        void operator()(cairo_surface_t* surface) const;
    };
    struct TContextDeleter {
        void operator()(cairo_t* cr) const;
    };

    TFormat format_;
    double dpi_;
    // Written by cairo's stream callback; declared before the surface,
    // which may still write while it is destroyed.
    std::string bytes_;
    std::unique_ptr<cairo_surface_t, TSurfaceDeleter> surface_;
    std::unique_ptr<cairo_t, TContextDeleter> cr_;
};

} // namespace quorvel
