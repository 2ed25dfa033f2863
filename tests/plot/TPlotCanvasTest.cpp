/*
 * Tests TPlotCanvas in three ways: how a format is chosen from a file name's ending, the size and
 * resolution of PNG output, and that PDF, SVG and PNG output are byte for byte the same when drawn
 * twice. Draw builds a 144 by 72 point page and fills one rectangle through the cairo context. It
 * then returns the bytes from Finish.
 */
#include "plot/TPlotCanvas.h"

#include "PlotFixtures.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

using quorvel::TPlotCanvas;
using TFormat = quorvel::TPlotCanvas::TFormat;

namespace {

// A red square on the page's left half.
std::string Draw(TFormat format, double dpi = 300.0)
{
    TPlotCanvas canvas(format, 144.0, 72.0, dpi);
    cairo_rectangle(canvas.Context(), 18.0, 18.0, 36.0, 36.0);
    cairo_set_source_rgb(canvas.Context(), 1.0, 0.0, 0.0);
    cairo_fill(canvas.Context());
    return canvas.Finish();
}

TEST(TPlotCanvas, FormatByTheNamesEnding)
{
    // columns: file name, format
    const std::pair<const char*, std::optional<TFormat>> kCases[] = {
        {"f.pdf", TFormat::Pdf},  {"F.PDF", TFormat::Pdf}, {"out/fig.svg", TFormat::Svg},
        {"x.Png", TFormat::Png},  {"run.mp.gz", std::nullopt}, {"fig.tiff", std::nullopt},
        {"pdf", std::nullopt},    {"", std::nullopt},
    };
    for (const auto& [name, format] : kCases)
        EXPECT_EQ(format, TPlotCanvas::FormatOf(name)) << name;
}

TEST(TPlotCanvas, PngHasTheAskedPixelsAndSaysItsResolution)
{
    const std::string png = Draw(TFormat::Png, 150.0);
    // 2 x 1 inches at 150 dpi.
    const auto picture = quorvel::testing::ReadPng(png);
    ASSERT_EQ(300, picture.Width);
    ASSERT_EQ(150, picture.Height);
    // At 150 dpi one point is 150/72 pixels, so the square from 18 to 54 pt spans about 37.5 to
    // 112.5 pixels. (75, 75) is therefore red, while x = 250 px, which is 120 pt, lies on the
    // white right half.
    EXPECT_EQ(0xff0000u, picture.At(75, 75));
    EXPECT_EQ(0xffffffu, picture.At(5, 5));
    EXPECT_EQ(0xffffffu, picture.At(250, 75));
    // pHYs: 150 dpi is 5906 pixels per metre, both ways, unit metre.
    const std::string phys = png.substr(png.find("pHYs"), 13);
    EXPECT_EQ(std::string("pHYs\x00\x00\x17\x12\x00\x00\x17\x12\x01", 13), phys);
    // 174 mm is 493.2 points, and at 300 dpi that is 174 / 25.4 * 300 = 2055.1 pixels, given as
    // the whole number 2055.
    EXPECT_EQ(2055, TPlotCanvas::Pixels(174.0 * 72.0 / 25.4, 300.0));
}

TEST(TPlotCanvas, VectorFilesAreTheSameBytesEveryTime)
{
    const std::string pdf = Draw(TFormat::Pdf);
    EXPECT_EQ(0u, pdf.find("%PDF-"));
    // With no creation date in the file, two runs can be equal byte for byte, as the last check
    // below requires.
    EXPECT_EQ(std::string::npos, pdf.find("/CreationDate"));
    EXPECT_NE(std::string::npos, pdf.find("/MediaBox [ 0 0 144 72 ]"));
    EXPECT_TRUE(pdf == Draw(TFormat::Pdf));

    const std::string svg = Draw(TFormat::Svg);
    EXPECT_EQ(0u, svg.find("<?xml"));
    EXPECT_NE(std::string::npos, svg.find("width=\"144pt\" height=\"72pt\""));
    EXPECT_TRUE(svg == Draw(TFormat::Svg));
    EXPECT_TRUE(Draw(TFormat::Png) == Draw(TFormat::Png));
}

} // namespace
