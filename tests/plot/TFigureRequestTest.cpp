/*
 * Checks that TFigureRequest::Encode and Decode carry a figure's content and page setup through a
 * byte string unchanged, and that Decode refuses any byte string that is not exactly one whole
 * request. Content builds a request with awkward values: a newline in a name, a NaN reference
 * year, negative zero, a column shorter than its years, an empty model and uneven edge lists.
 * ExpectSameSeries compares every model field, the doubles bit for bit through SameBits. The
 * refusal test cuts the encoding at every length, adds a byte, changes the tag and plants an
 * impossible length.
 */
#include "plot/TFigureRequest.h"

#include "PlotFixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using quorvel::TFigureContent;
using quorvel::TFigureRequest;
using quorvel::TPageSetup;
using quorvel::TPlotSeries;
using quorvel::testing::DriftingModel;
using quorvel::testing::Ensemble;
using TFormat = quorvel::TPlotCanvas::TFormat;

namespace {

// Bit for bit, so that NaN and -0 must come back as they went.
bool SameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    // Empty vectors are equal without their data being read; otherwise memcmp compares the raw
    // bytes, which tells -0 from 0 and matches NaN with NaN.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

void ExpectSameSeries(const TPlotSeries& sent, const TPlotSeries& got)
{
    EXPECT_EQ(sent.Name, got.Name);
    EXPECT_EQ(sent.Years, got.Years);
    EXPECT_TRUE(SameBits(sent.CentroidX, got.CentroidX));
    EXPECT_TRUE(SameBits(sent.CentroidY, got.CentroidY));
    EXPECT_TRUE(SameBits(sent.ShiftDistanceKm, got.ShiftDistanceKm));
    EXPECT_TRUE(SameBits(sent.AreaKm2, got.AreaKm2));
    EXPECT_EQ(sent.Resolution, got.Resolution);
    EXPECT_EQ(sent.ResolutionAssumed, got.ResolutionAssumed);
    // The reference year is wrapped in one-element vectors so that a NaN compares by its bits;
    // EXPECT_EQ would fail NaN against NaN.
    EXPECT_TRUE(SameBits({sent.ReferenceYear}, {got.ReferenceYear}));
    EXPECT_TRUE(SameBits(sent.AlongKm, got.AlongKm));
    ASSERT_EQ(sent.EdgesGrid.size(), got.EdgesGrid.size());
    for (std::size_t k = 0; k < sent.EdgesGrid.size(); ++k)
        EXPECT_TRUE(SameBits(sent.EdgesGrid[k], got.EdgesGrid[k]));
    EXPECT_EQ(sent.Group, got.Group);
}

TFigureContent Content()
{
    // Twelve-year models and a baseline whose name holds a newline.
    TFigureContent content{Ensemble(3, 12), DriftingModel("base\nline.mp", 1.0, 7), "median:5"};
    content.Models[1].ResolutionAssumed = true;
    content.Models[1].ReferenceYear = std::numeric_limits<double>::quiet_NaN();
    content.Models[1].AreaKm2[3] = -0.0;
    // A model whose values are not all as long as its years, and an empty one.
    content.Models[2].CentroidY.pop_back();
    content.Models.push_back(TPlotSeries());
    content.Models[0].Group = "warm";
    content.Models[0].AlongKm = {1.0, -2.5, std::nan("")};
    content.Models[0].EdgesGrid = {{1.0, 2.0}, {}, {3.0}};
    content.Panels = {"path", "rate"};
    content.BaselineGroup = "control";
    content.Axis = "bearing 45";
    content.EdgeNames = {"q05", "q50", "q95"};
    return content;
}

TEST(TFigureRequest, WhatGoesInComesOut)
{
    // columns: baseline, page
    const std::pair<bool, TPageSetup> kCases[] = {
        {true, {84.0, 0.0, 300.0, TFormat::Svg}},
        {false, {174.0, 65.5, 600.0, TFormat::Png}},
        {true, {120.0, 90.0, 150.0, TFormat::Pdf}},
    };
    for (const auto& [withBaseline, page] : kCases) {
        TFigureContent sent = Content();
        if (!withBaseline)
            sent.Baseline.reset();
        // A full round trip: the decoded request must match what was encoded, field by field.
        const TFigureRequest got = TFigureRequest::Decode(TFigureRequest::Encode(sent, page));
        EXPECT_EQ(page.WidthMm, got.Page.WidthMm);
        EXPECT_EQ(page.HeightMm, got.Page.HeightMm);
        EXPECT_EQ(page.Dpi, got.Page.Dpi);
        EXPECT_EQ(page.Format, got.Page.Format);
        EXPECT_EQ("median:5", got.Content.ShiftNote);
        EXPECT_EQ(sent.Panels, got.Content.Panels);
        EXPECT_EQ(sent.BaselineGroup, got.Content.BaselineGroup);
        EXPECT_EQ(sent.Axis, got.Content.Axis);
        EXPECT_EQ(sent.EdgeNames, got.Content.EdgeNames);
        ASSERT_EQ(sent.Models.size(), got.Content.Models.size());
        for (std::size_t i = 0; i < sent.Models.size(); ++i)
            ExpectSameSeries(sent.Models[i], got.Content.Models[i]);
        ASSERT_EQ(withBaseline, got.Content.Baseline.has_value());
        if (withBaseline)
            ExpectSameSeries(*sent.Baseline, *got.Content.Baseline);
    }
}

// Anything but one whole request is refused, never drawn: every shorter
// prefix, a byte more, another build's tag, a count beyond the bytes.
TEST(TFigureRequest, APartOrAnotherRequestIsRefused)
{
    const std::string whole = TFigureRequest::Encode(Content(), TPageSetup());
    auto refused = [](const std::string& bytes) {
        try {
            TFigureRequest::Decode(bytes);
        } catch (const std::runtime_error& error) {
            return std::string(error.what()) == "the figure's data is cut short or damaged";
        }
        return false;
    };
    // Every prefix is tried, down to the empty string.
    for (std::size_t size = 0; size < whole.size(); ++size)
        ASSERT_TRUE(refused(whole.substr(0, size))) << size << " of " << whole.size() << " bytes";
    EXPECT_TRUE(refused(whole + "x"));
    std::string otherTag = whole;
    // Changes the byte eight past the start of "request" in the header.
    otherTag[otherTag.find("request") + 8] = '1';
    EXPECT_TRUE(refused(otherTag));
    // The first model's name claims more bytes than there are.
    std::string longName = whole;
    // Adds up the header line, the page's three doubles and format byte, and the length-prefixed
    // strings and counts before the first model, landing on the first model name's length.
    const std::size_t at = longName.find('\n') + 1 + 3 * sizeof(double) + 1 + sizeof(std::uint64_t) +
                           std::string("median:5").size() + 2 * sizeof(std::uint64_t) + std::string("path").size() +
                           std::string("rate").size() + 3 * sizeof(std::uint64_t) + std::string("control").size() +
                           std::string("bearing 45").size() + 4 * sizeof(std::uint64_t) + 3 * 3 +
                           sizeof(std::uint64_t);
    // 2^60, far beyond the size of the whole string.
    const std::uint64_t huge = std::uint64_t{1} << 60;
    std::memcpy(longName.data() + at, &huge, sizeof huge);
    EXPECT_TRUE(refused(longName));
}

} // namespace
