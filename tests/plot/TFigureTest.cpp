/*
 * Renders whole figures through TFigure::Plan and Draw, or through TFigure::Render, and checks
 * what comes out. The checks cover PNG size in pixels, counts of pixels near given colours, the
 * gap a NaN makes in a line, identical bytes on repeated renders, the warning when a page is too
 * low, tick labels at extreme scales and the size of vector files for 2000 models. Render builds
 * one TPlotText and hands the same object to Plan and Draw.
 */
#include "plot/TFigure.h"

#include "PlotFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using quorvel::TFigure;
using quorvel::TFigureContent;
using quorvel::TPageSetup;
using quorvel::TPlotText;
using quorvel::testing::DriftingModel;
using quorvel::testing::Ensemble;
using quorvel::testing::ReadPng;
using TFormat = quorvel::TPlotCanvas::TFormat;

namespace {

// The colours the tests expect for the first five models or scenarios, in order.
constexpr std::uint32_t kOkabeIto[] = {0x0072b2, 0xd55e00, 0x009e73, 0xcc79a7, 0xe69f00};

std::string Render(const TFigureContent& content, const TPageSetup& page)
{
    const TPlotText text;
    return TFigure::Draw(TFigure::Plan(content, page, text), page, text);
}

TEST(TFigure, FiveModelsInTheirColoursOnAPageOfTheAskedSize)
{
    const TPageSetup page{174.0, 80.0, 150.0, TFormat::Png};
    const auto picture = ReadPng(Render({Ensemble(5), std::nullopt, ""}, page));
    // 174 x 80 mm at 150 dpi.
    ASSERT_EQ(1028, picture.Width);
    ASSERT_EQ(472, picture.Height);
    // A tolerance of 0 counts only exact white.
    const std::size_t white = picture.Near(0xffffff, 0);
    EXPECT_GT(white, picture.Pixels.size() / 2) << "white paper";
    EXPECT_GT(picture.Pixels.size() - white, picture.Pixels.size() / 40) << "something drawn";
    for (const std::uint32_t colour : kOkabeIto)
        EXPECT_GT(picture.Near(colour), 150u) << std::hex << colour;
}

TEST(TFigure, ThirtyModelsAreAMedianInBandsNotThirtyColours)
{
    // A height of 0 leaves the height to the figure.
    const TPageSetup page{174.0, 0.0, 150.0, TFormat::Png};
    const auto picture = ReadPng(Render({Ensemble(30), DriftingModel("base.mp", 3.0), ""}, page));
    ASSERT_GT(picture.Width, 0);
    EXPECT_GT(picture.Near(0x0072b2), 300u) << "median";
    EXPECT_GT(picture.Near(0x000000, 40), 300u) << "baseline and text";
    // The 25-75 % band over the 5-95 % band over white.
    EXPECT_GT(picture.Near(0x8ec1dd, 12), 300u) << "inner band";
    // A summary uses the first colour only, so the palette's other colours must be almost absent.
    for (const std::uint32_t colour : {0xd55e00u, 0x009e73u, 0xcc79a7u})
        EXPECT_LT(picture.Near(colour), 5u) << std::hex << colour;
}

TEST(TFigure, AStudyInAColourPerScenario)
{
    const TPageSetup page{174.0, 0.0, 150.0, TFormat::Png};
    TFigureContent content{quorvel::testing::Study(3, 5), std::nullopt, ""};
    content.BaselineGroup = "s1";
    const auto picture = ReadPng(Render(content, page));
    ASSERT_GT(picture.Width, 0);
    // The baseline black, the other two in the first two colours, no third.
    EXPECT_GT(picture.Near(0x000000, 40), 300u);
    // The two scenarios after the baseline take the first two palette colours.
    for (const std::uint32_t colour : {0x0072b2u, 0xd55e00u})
        EXPECT_GT(picture.Near(colour), 300u) << std::hex << colour;
    for (const std::uint32_t colour : {0x009e73u, 0xcc79a7u})
        EXPECT_LT(picture.Near(colour), 5u) << std::hex << colour;
}

TEST(TFigure, AMissingValueBreaksTheLine)
{
    TFigureContent content{{DriftingModel("gap.mp", 0.0)}, std::nullopt, ""};
    auto& shift = content.Models[0].ShiftDistanceKm;
    for (std::size_t i = 0; i < shift.size(); ++i)
        shift[i] = i == 20 ? std::numeric_limits<double>::quiet_NaN() : 10.0;
    const TPageSetup page{174.0, 0.0, 300.0, TFormat::Png};
    const TPlotText text;
    const TFigure::TPlan plan = TFigure::Plan(content, page, text);
    const auto picture = ReadPng(TFigure::Draw(plan, page, text));
    const auto& panel = plan.Layout.Panels[1];
    // Layout coordinates are in points; at 300 dpi a point is 300/72 pixels.
    const double perPoint = 300.0 / 72.0;
    auto pixel = [&](double year) {
        return picture.At(static_cast<int>(panel.X.Map(year) * perPoint),
                          static_cast<int>(panel.Y.Map(10.0) * perPoint));
    };
    // Halfway between two years, on the value 10 that every other year has, the line's colour must
    // be under the pixel.
    EXPECT_EQ(0x0072b2u, pixel(2010.5)) << std::hex << pixel(2010.5);
    // Between 2019 and 2021 only the grid line of 2020 may be there.
    EXPECT_NE(0x0072b2u, pixel(2019.5)) << std::hex << pixel(2019.5);
    EXPECT_NE(0x0072b2u, pixel(2020.5)) << std::hex << pixel(2020.5);
    EXPECT_EQ(0x0072b2u, pixel(2021.5)) << std::hex << pixel(2021.5);
}

TEST(TFigure, SameFigureSameBytes)
{
    const TFigureContent content{Ensemble(3), DriftingModel("base.mp", 1.0), "exp:4"};
    for (const TFormat format : {TFormat::Pdf, TFormat::Svg, TFormat::Png}) {
        const TPageSetup page{174.0, 0.0, 100.0, format};
        const std::string first = Render(content, page);
        EXPECT_GT(first.size(), 1000u);
        // Rendering the same content twice must give byte-identical files in each format.
        EXPECT_TRUE(first == Render(content, page)) << static_cast<int>(format);
    }
}

TEST(TFigure, APageTooLowGrowsAndSaysSo)
{
    const TFigureContent content{Ensemble(8), std::nullopt, ""};
    // With height 0 the figure fits and there is no warning; at 40 mm it grows, warns and is still
    // a PDF.
    const auto fitting = TFigure::Render(content, {174.0, 0.0, 300.0, TFormat::Pdf});
    EXPECT_EQ(0u, fitting.Bytes.find("%PDF-"));
    EXPECT_EQ("", fitting.Warning);
    const auto low = TFigure::Render(content, {174.0, 40.0, 300.0, TFormat::Pdf});
    EXPECT_EQ(0u, low.Bytes.find("%PDF-"));
    EXPECT_NE(std::string::npos, low.Warning.find("the panels and the legend need a height of "));
    EXPECT_NE(std::string::npos, low.Warning.find(" mm: the figure is that tall instead of 40 mm"));
}

// Coordinates near 1e100 and 1e-300 give an axis with a label at every tick.
TEST(TFigure, HugeAndTinyCoordinatesHaveTickLabels)
{
    for (const double scale : {1e100, 1e-300}) {
        TFigureContent content{{DriftingModel("scaled.mp", 0.0)}, std::nullopt, ""};
        // Both coordinates are scaled, so both axes of the path panel span the extreme range.
        for (double& x : content.Models[0].CentroidX)
            x *= scale;
        for (double& y : content.Models[0].CentroidY)
            y *= scale;
        const TPageSetup page{174.0, 0.0, 100.0, TFormat::Svg};
        const TPlotText text;
        const TFigure::TPlan plan = TFigure::Plan(content, page, text);
        const auto& path = plan.Layout.Panels.at(0);
        for (const auto* ticks : {&path.XTicks, &path.YTicks}) {
            const auto labels = ticks->Labels();
            ASSERT_GE(labels.size(), 2u) << scale;
            for (const std::string& label : labels)
                EXPECT_NE(std::string::npos, label.find(scale > 1 ? "e10" : "e\xe2\x88\x92" "299")) << label;
        }
        EXPECT_GT(TFigure::Draw(plan, page, text).size(), 1000u);
    }
}

// Thousands of models make a vector file small enough to send to a
// journal; the sizes are printed for the record.
TEST(TFigure, ThousandsOfModelsStaySmall)
{
    const TFigureContent content{Ensemble(2000), std::nullopt, ""};
    for (const TFormat format : {TFormat::Pdf, TFormat::Svg}) {
        const std::string file = Render(content, {174.0, 0.0, 300.0, format});
        // The sizes are printed; each vector file must stay under 2,000,000 bytes.
        std::printf("2000 models, 40 years: %s of %zu bytes\n", format == TFormat::Pdf ? "PDF" : "SVG", file.size());
        EXPECT_LT(file.size(), 2'000'000u);
    }
}

} // namespace
