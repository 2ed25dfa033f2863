#include "plot/TPlotCanvas.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <stdexcept>

namespace quorvel {

namespace {

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length)
{
    try {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    } catch (...) {
        return CAIRO_STATUS_NO_MEMORY;
    }
}

void PutBigEndian(std::string& bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += static_cast<char>((value >> shift) & 0xff);
}

// A pHYs chunk (pixels per metre on both axes) right after IHDR, which
// cairo does not write; PNG requires it before the image data.
std::string WithResolution(std::string png, double dpi)
{
    constexpr std::size_t kAfterHeader = 8 + 4 + 4 + 13 + 4; // signature, IHDR
    if (png.size() < kAfterHeader || png.compare(12, 4, "IHDR") != 0)
        return png;
    std::string chunk;
    PutBigEndian(chunk, 9);
    chunk += "pHYs";
    const auto perMetre = static_cast<std::uint32_t>(std::lround(dpi / 0.0254));
    PutBigEndian(chunk, perMetre);
    PutBigEndian(chunk, perMetre);
    chunk += '\x01'; // the unit is the metre
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(chunk.data() + 4), static_cast<uInt>(chunk.size() - 4));
    PutBigEndian(chunk, static_cast<std::uint32_t>(crc));
    png.insert(kAfterHeader, chunk);
    return png;
}

// cairo names the SVG's groups after its surfaces' serial numbers, which
// count every surface the process made before: numbered afresh in the
// order they appear, the same figure is the same file.
std::string WithSurfacesNumbered(const std::string& svg)
{
    constexpr std::string_view kName = "surface";
    std::map<std::string, std::string> renamed;
    std::string result;
    result.reserve(svg.size());
    std::size_t done = 0;
    for (std::size_t at = svg.find(kName); at != std::string::npos; at = svg.find(kName, at + kName.size())) {
        std::size_t end = at + kName.size();
        while (end < svg.size() && std::isdigit(static_cast<unsigned char>(svg[end])))
            ++end;
        if (end == at + kName.size())
            continue;
        const std::string old = svg.substr(at, end - at);
        const auto [entry, added] = renamed.emplace(old, "");
        if (added)
            entry->second = std::string(kName) + std::to_string(renamed.size());
        result.append(svg, done, at - done);
        result += entry->second;
        done = end;
    }
    result.append(svg, done, std::string::npos);
    return result;
}

} // namespace

void TPlotCanvas::TSurfaceDeleter::operator()(cairo_surface_t* surface) const
{
    cairo_surface_destroy(surface);
}

void TPlotCanvas::TContextDeleter::operator()(cairo_t* cr) const
{
    cairo_destroy(cr);
}

int TPlotCanvas::Pixels(double points, double dpi)
{
    return std::max(1, static_cast<int>(std::lround(points / 72.0 * dpi)));
}

TPlotCanvas::TPlotCanvas(TFormat format, double widthPt, double heightPt, double dpi) : format_(format), dpi_(dpi)
{
    switch (format) {
    case TFormat::Pdf:
        surface_.reset(cairo_pdf_surface_create_for_stream(Append, &bytes_, widthPt, heightPt));
        // Without a creation date the same figure is the same file.
        cairo_pdf_surface_set_metadata(surface_.get(), CAIRO_PDF_METADATA_CREATE_DATE, nullptr);
        cairo_pdf_surface_set_metadata(surface_.get(), CAIRO_PDF_METADATA_CREATOR, "quorvel-metrics");
        break;
    case TFormat::Svg:
        surface_.reset(cairo_svg_surface_create_for_stream(Append, &bytes_, widthPt, heightPt));
        cairo_svg_surface_set_document_unit(surface_.get(), CAIRO_SVG_UNIT_PT);
        break;
    case TFormat::Png:
        surface_.reset(
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, Pixels(widthPt, dpi), Pixels(heightPt, dpi)));
        break;
    }
    cr_.reset(cairo_create(surface_.get()));
    if (format == TFormat::Png)
        cairo_scale(cr_.get(), static_cast<double>(Pixels(widthPt, dpi)) / widthPt,
                    static_cast<double>(Pixels(heightPt, dpi)) / heightPt);
    // White paper in every format: a transparent figure turns black text
    // unreadable on a dark page.
    cairo_set_source_rgb(cr_.get(), 1.0, 1.0, 1.0);
    cairo_paint(cr_.get());
}

TPlotCanvas::~TPlotCanvas()
{
    // The context holds a reference to the surface; it goes first.
    cr_.reset();
    surface_.reset();
}

std::string TPlotCanvas::Finish()
{
    cairo_status_t status = cairo_status(cr_.get());
    cr_.reset();
    if (status == CAIRO_STATUS_SUCCESS && format_ == TFormat::Png) {
        cairo_surface_flush(surface_.get());
        status = cairo_surface_write_to_png_stream(surface_.get(), Append, &bytes_);
    }
    cairo_surface_finish(surface_.get());
    if (status == CAIRO_STATUS_SUCCESS)
        status = cairo_surface_status(surface_.get());
    surface_.reset();
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(std::string("cairo: ") + cairo_status_to_string(status));
    switch (format_) {
    case TFormat::Png:
        return WithResolution(std::move(bytes_), dpi_);
    case TFormat::Svg:
        return WithSurfacesNumbered(bytes_);
    case TFormat::Pdf:
        break;
    }
    return std::move(bytes_);
}

} // namespace quorvel
