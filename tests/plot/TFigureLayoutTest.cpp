/*
 * Plans figures for a range of contents and page sizes through TFigure::Plan and checks the
 * geometry of the resulting layout. It checks the page width and height, the panel and key counts,
 * and that no text, key or plot rectangle overlaps another or leaves the page. Content builds test
 * ensembles from the plot fixtures, and Describe turns a placed text into a readable failure
 * message.
 */
#include "plot/TFigureLayout.h"

#include "plot/TFigure.h"

#include "PlotFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using quorvel::TFigure;
using quorvel::TFigureContent;
using quorvel::TPageSetup;
using quorvel::TPlotSeries;
using quorvel::TPlotText;
using quorvel::TRect;
using quorvel::testing::DriftingModel;
using quorvel::testing::Ensemble;

namespace {

std::string Describe(const quorvel::TPlacedText& text)
{
    return "\"" + text.Text + "\" at " + std::to_string(text.Box.X) + "," + std::to_string(text.Box.Y) + " size " +
           std::to_string(text.Box.Width) + "x" + std::to_string(text.Box.Height);
}

// Builds `models` drifting models. mixedUnits marks the last one as having an assumed resolution,
// and baseline adds a model with a long path name.
TFigureContent Content(std::size_t models, bool baseline, bool mixedUnits, const std::string& note = "")
{
    TFigureContent content;
    content.Models = Ensemble(models);
    if (mixedUnits && !content.Models.empty())
        content.Models.back().ResolutionAssumed = true;
    if (baseline)
        content.Baseline = DriftingModel("baselines/a rather long folder name/baseline_model_output.mp", 0.4);
    content.ShiftNote = note;
    return content;
}

// Every text, key and plot area of figures of many kinds on pages of many
// sizes: nothing overlaps and nothing leaves the page.
TEST(TFigureLayout, NothingOverlapsOnAnyPage)
{
    const TPlotText text;
    std::vector<TFigureContent> contents = {
        Content(1, false, false), Content(5, true, true, "sma:3"), Content(8, true, false, "median:11"),
        Content(30, true, true), Content(0, false, false)};
    // A study by scenario with every panel, and with two.
    TFigureContent study{quorvel::testing::Study(4, 5), std::nullopt, "sma:3"};
    study.Panels = {"path", "shift", "along", "edges", "area", "rate", "diff"};
    study.BaselineGroup = "s1";
    study.Axis = "bearing 112.5\xc2\xb0";
    contents.push_back(study);
    study.Panels = {"rate", "edges"};
    contents.push_back(study);
    // columns: width, height (0: fitting) in mm
    const std::pair<double, double> kPages[] = {{174, 0}, {84, 0}, {120, 120}, {174, 50}, {250, 60},
                                                {60, 0},  {84, 200}, {140, 0}, {500, 40}};
    // 7 contents on 9 pages give 63 plans, and the trace names the pair behind any failure.
    for (std::size_t c = 0; c < contents.size(); ++c) {
        for (const auto& [width, height] : kPages) {
            SCOPED_TRACE("content " + std::to_string(c) + ", page " + std::to_string(width) + "x" +
                         std::to_string(height));
            const TPageSetup page{width, height};
            const TFigure::TPlan plan = TFigure::Plan(contents[c], page, text);
            const auto& layout = plan.Layout;
            const TRect paper{0.0, 0.0, layout.Width, layout.Height};
            // Width is taken exactly from the page. Height may grow past the asked one but never
            // fall short of it, and with height 0 any positive height passes.
            EXPECT_DOUBLE_EQ(width * TPageSetup::kPointsPerMm, layout.Width);
            EXPECT_GE(layout.Height, height * TPageSetup::kPointsPerMm - 1e-9);
            // With no panel list, the layout holds three panels.
            ASSERT_EQ(contents[c].Panels.empty() ? 3u : contents[c].Panels.size(), layout.Panels.size());
            ASSERT_EQ(plan.Content.Keys.size(), layout.Keys.size());

            std::vector<TRect> plots;
            for (const auto& panel : layout.Panels) {
                // Each panel's plot must lie on the paper and clear every plot placed before it,
                // which checks every pair once.
                EXPECT_TRUE(paper.Contains(panel.Plot));
                for (const TRect& other : plots)
                    EXPECT_FALSE(panel.Plot.Overlaps(other));
                plots.push_back(panel.Plot);
                // At least two ticks per axis; the message shows the range and the length in
                // points it was drawn on.
                EXPECT_GE(panel.XTicks.Values.size(), 2u) << panel.X.Lo() << " to " << panel.X.Hi() << " on " << panel.Plot.Width;
                EXPECT_GE(panel.YTicks.Values.size(), 2u) << panel.Y.Lo() << " to " << panel.Y.Hi() << " on "
                                                          << panel.Plot.Height << " pt";
            }
            for (std::size_t i = 0; i < layout.Texts.size(); ++i) {
                const auto& one = layout.Texts[i];
                EXPECT_GT(one.Box.Width, 0.0) << Describe(one);
                EXPECT_TRUE(paper.Contains(one.Box)) << Describe(one);
                for (const TRect& plot : plots)
                    EXPECT_FALSE(one.Box.Overlaps(plot)) << Describe(one);
                for (const TRect& key : layout.Keys)
                    EXPECT_FALSE(one.Box.Overlaps(key)) << Describe(one);
                // j starts past i, so each pair of texts is compared once.
                for (std::size_t j = i + 1; j < layout.Texts.size(); ++j)
                    EXPECT_FALSE(one.Box.Overlaps(layout.Texts[j].Box))
                        << Describe(one) << " and " << Describe(layout.Texts[j]);
            }
            for (const TRect& key : layout.Keys) {
                EXPECT_TRUE(paper.Contains(key));
                for (const TRect& plot : plots)
                    EXPECT_FALSE(key.Overlaps(plot));
            }
        }
    }
}

// The column count follows the page: 174 mm wide gives three panels side by side, 84 mm one, and
// 110 mm or a square 120 mm page two, whatever the asked height.
TEST(TFigureLayout, ThePagesShapeDecidesTheArrangement)
{
    const TPlotText text;
    const TFigureContent content = Content(3, false, false);
    // columns: width, height in mm, panels side by side
    const struct {
        double width, height;
        std::size_t columns;
    } kCases[] = {{174, 0, 3}, {174, 70, 3}, {84, 0, 1}, {84, 200, 1}, {120, 120, 2}, {110, 0, 2}};
    for (const auto& c : kCases) {
        const TFigure::TPlan plan = TFigure::Plan(content, {c.width, c.height}, text);
        EXPECT_EQ(c.columns, plan.Layout.Columns) << c.width << "x" << c.height;
        // An asked height that holds everything is kept.
        if (c.height > 0.0) {
            EXPECT_DOUBLE_EQ(c.height * TPageSetup::kPointsPerMm, plan.Layout.Height);
        }
    }
    // Too low for the panels and the legend: the page grows.
    const TFigure::TPlan low = TFigure::Plan(Content(8, true, false), {174, 40}, text);
    // Eight models and a baseline on a 40 mm page need more than 10 points beyond the asked
    // height.
    EXPECT_GT(low.Layout.Height, 40 * TPageSetup::kPointsPerMm + 10.0);
}

TEST(TFigureLayout, ThePathKeepsItsShape)
{
    const TPlotText text;
    for (const auto& [width, height] : {std::pair{174.0, 0.0}, {84.0, 0.0}, {120.0, 120.0}}) {
        const TFigure::TPlan plan = TFigure::Plan(Content(2, false, false), {width, height}, text);
        const auto& path = plan.Layout.Panels[0];
        // Data units per point on each axis; a ratio of 1 between them means the path panel shows
        // x and y at the same scale on every page.
        const double xPerPoint = (path.X.Hi() - path.X.Lo()) / path.Plot.Width;
        const double yPerPoint = (path.Y.Hi() - path.Y.Lo()) / path.Plot.Height;
        EXPECT_NEAR(1.0, xPerPoint / yPerPoint, 1e-9) << width << "x" << height;
    }
}

} // namespace
