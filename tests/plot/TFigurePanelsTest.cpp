#include "plot/TFigurePanels.h"

#include "plot/TSeriesSummary.h"

#include "PlotFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

using quorvel::TColour;
using quorvel::TFigureContent;
using quorvel::TFigurePanels;
using quorvel::TLegendKey;
using quorvel::TPlotSeries;
using quorvel::TPlotStyle;
using quorvel::testing::DriftingModel;
using quorvel::testing::Ensemble;

namespace {

const std::vector<std::string>& Entries(const TFigurePanels& figure)
{
    return figure.Legend.Groups.at(0);
}

TEST(TFigurePanels, EveryPanelInOneUnit)
{
    TPlotSeries given = DriftingModel("km.mp", 0.0);
    TPlotSeries assumed = DriftingModel("plain.mp", 1.0);
    assumed.Resolution = 1.0;
    assumed.ResolutionAssumed = true;
    // columns: models, unit, note
    const struct {
        std::vector<TPlotSeries> models;
        std::string unit, note;
    } kCases[] = {
        {{given}, "km", ""},
        {{assumed}, "grid units", ""},
        {{given, assumed},
         "grid units",
         "1 of 2 files give no resolution (1 km per grid unit assumed), so every panel is in grid units."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.unit);
        const TFigurePanels figure = TFigurePanels::Make({c.models, std::nullopt, ""});
        ASSERT_EQ(3u, figure.Panels.size());
        EXPECT_EQ("centroid x (" + c.unit + ")", figure.Panels[0].Spec.XLabel);
        EXPECT_EQ("centroid y (" + c.unit + ")", figure.Panels[0].Spec.YLabel);
        EXPECT_EQ("shift distance (" + c.unit + ")", figure.Panels[1].Spec.YLabel);
        EXPECT_EQ("MCP area (" + c.unit + "\xc2\xb2)", figure.Panels[2].Spec.YLabel);
        EXPECT_EQ(c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note},
                  figure.Legend.Notes);
        // The first model's values in that unit: grid x resolution is km,
        // km over the resolution grid units.
        const bool km = c.unit == "km";
        const TPlotSeries& first = c.models.front();
        EXPECT_DOUBLE_EQ(first.CentroidX[3] * (km ? first.Resolution : 1.0), figure.Panels[0].Lines[0].X[3]);
        EXPECT_DOUBLE_EQ(first.ShiftDistanceKm[9] / (km ? 1.0 : first.Resolution), figure.Panels[1].Lines[0].Y[9]);
        EXPECT_DOUBLE_EQ(first.AreaKm2[9] / (km ? 1.0 : first.Resolution * first.Resolution),
                         figure.Panels[2].Lines[0].Y[9]);
    }
}

TEST(TFigurePanels, UpToEightModelsALineEachInStylesOfTheirOwn)
{
    TFigureContent content{Ensemble(8), DriftingModel("base/out.mp", 0.5), "sma:3"};
    const TFigurePanels figure = TFigurePanels::Make(content);
    EXPECT_EQ("b  Shift from reference year (sma:3)", figure.Panels[1].Spec.Title);
    for (const auto& panel : figure.Panels) {
        ASSERT_EQ(9u, panel.Lines.size());
        EXPECT_TRUE(panel.Faint.empty());
        EXPECT_TRUE(panel.Bands.empty());
        std::set<std::vector<double>> dashes;
        std::set<std::uint32_t> colours;
        for (std::size_t m = 0; m < 8; ++m) {
            const TColour c = panel.Lines[m].Style.Colour;
            colours.insert(static_cast<std::uint32_t>(std::lround(c.R * 255) << 16 | std::lround(c.G * 255) << 8 |
                                                      std::lround(c.B * 255)));
            dashes.insert(panel.Lines[m].Style.Dash);
        }
        EXPECT_EQ(8u, colours.size());
        EXPECT_EQ(8u, dashes.size());
        // Black is the baseline's alone, and it is drawn last, on top.
        EXPECT_EQ(0u, colours.count(0x000000));
        EXPECT_EQ(TColour::Hex(0x000000), panel.Lines.back().Style.Colour);
    }
    // Labels: the distinct parts of the paths; the baseline named so.
    const std::vector<std::string>& entries = Entries(figure);
    ASSERT_EQ(9u, entries.size());
    EXPECT_EQ("run_1/scenario/out.mp", entries[0]);
    EXPECT_EQ("baseline base/out.mp", entries[8]);
    EXPECT_EQ((std::vector<std::string>{"first year", "last year", "reference year 2005"}),
              figure.Legend.Groups.at(1));
    for (const std::size_t panel : {1u, 2u})
        EXPECT_EQ(std::vector<double>{2005}, figure.Panels[panel].Marks);
    EXPECT_TRUE(figure.Panels[0].Marks.empty());
    // A model compared with itself: one label for both.
    const TFigurePanels itself = TFigurePanels::Make({Ensemble(3), Ensemble(1)[0], ""});
    EXPECT_EQ((std::vector<std::string>{"run_1/scenario/out.mp", "run_2/scenario/out.mp", "run_3/scenario/out.mp",
                                        "baseline run_1/scenario/out.mp"}),
              Entries(itself));
    // Without a baseline the eighth model may be black.
    const TFigurePanels alone = TFigurePanels::Make({Ensemble(8), std::nullopt, ""});
    EXPECT_EQ(TColour::Hex(0x000000), alone.Panels[0].Lines[7].Style.Colour);
}

TEST(TFigurePanels, ManyModelsAreSummarised)
{
    const TFigurePanels figure = TFigurePanels::Make({Ensemble(30), std::nullopt, ""});
    // The legend describes the summary instead of listing 30 files.
    EXPECT_EQ((std::vector<std::string>{"median of 30 models", "25\xe2\x80\x93" "75 % of models",
                                        "5\xe2\x80\x93" "95 % of models", "single models"}),
              Entries(figure));
    EXPECT_EQ((std::vector<TLegendKey::TKind>{TLegendKey::TKind::Line, TLegendKey::TKind::Band,
                                              TLegendKey::TKind::Band, TLegendKey::TKind::Line,
                                              TLegendKey::TKind::FirstYear, TLegendKey::TKind::LastYear,
                                              TLegendKey::TKind::Mark}),
              [&] {
                  std::vector<TLegendKey::TKind> kinds;
                  for (const TLegendKey& key : figure.Keys)
                      kinds.push_back(key.Kind);
                  return kinds;
              }());
    const auto& shift = figure.Panels[1];
    ASSERT_EQ(30u, shift.Faint.size());
    ASSERT_EQ(2u, shift.Bands.size());
    ASSERT_EQ(1u, shift.Lines.size());
    // Year 2020 (position 20): the quantiles of the 30 models' values.
    std::vector<double> values;
    for (const TPlotSeries& model : Ensemble(30))
        values.push_back(model.ShiftDistanceKm[20]);
    std::sort(values.begin(), values.end());
    EXPECT_EQ(2020.0, shift.Lines[0].X[20]);
    EXPECT_DOUBLE_EQ(quorvel::TSeriesSummary::Quantile(values, 0.5), shift.Lines[0].Y[20]);
    EXPECT_DOUBLE_EQ(quorvel::TSeriesSummary::Quantile(values, 0.05), shift.Bands[0].Lo[20]);
    EXPECT_DOUBLE_EQ(quorvel::TSeriesSummary::Quantile(values, 0.95), shift.Bands[0].Hi[20]);
    EXPECT_DOUBLE_EQ(quorvel::TSeriesSummary::Quantile(values, 0.25), shift.Bands[1].Lo[20]);
    EXPECT_DOUBLE_EQ(quorvel::TSeriesSummary::Quantile(values, 0.75), shift.Bands[1].Hi[20]);
    // Before the reference year there is no shift, so no band either.
    EXPECT_TRUE(std::isnan(shift.Bands[0].Lo[2]));
    // The path panel: the median path with its end markers.
    ASSERT_EQ(1u, figure.Panels[0].Lines.size());
    EXPECT_TRUE(figure.Panels[0].Lines[0].EndMarkers);
    EXPECT_TRUE(figure.Panels[0].Bands.empty());
}

TEST(TFigurePanels, ThousandsOfModelsDrawAFewSingleLines)
{
    const TFigurePanels figure = TFigurePanels::Make({Ensemble(2000), DriftingModel("base.mp", 0.0), ""});
    EXPECT_EQ("single models (200 of 2,000 drawn)", Entries(figure)[3]);
    EXPECT_EQ("median of 2,000 models", Entries(figure)[0]);
    EXPECT_EQ("baseline base.mp", Entries(figure)[4]);
    for (const auto& panel : figure.Panels)
        EXPECT_EQ(200u, panel.Faint.size());
    // Long series: fewer lines, as many points.
    const TFigurePanels longer = TFigurePanels::Make({Ensemble(1000, 400), std::nullopt, ""});
    EXPECT_EQ("single models (33 of 1,000 drawn)", Entries(longer)[3]);
}

TEST(TFigurePanels, NoModel)
{
    const TFigurePanels figure = TFigurePanels::Make({});
    EXPECT_EQ(std::vector<std::string>{"No model to show."}, figure.Legend.Notes);
    EXPECT_TRUE(figure.Keys.empty());
    EXPECT_TRUE(figure.Panels[0].Spec.X.Empty());
}

} // namespace
