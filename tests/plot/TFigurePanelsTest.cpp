/*
 * Checks how TFigurePanels::Make turns a TFigureContent (models, an optional baseline and a shift
 * note) into panels, legend groups, keys, notes and warnings. The cases run from a few models
 * drawn one line each, through ensembles summarised as a median with quantile bands over faint
 * single lines, to studies grouped by scenario against a baseline scenario. Expected values are
 * recomputed here from the fixture models with TSeriesSummary::Quantile and compared with what
 * Make put in the panels. The helpers pick lines and bands by their colour packed as an integer,
 * and EndAt cuts a model short with NaN. TPanelNames::Parse and the errors Make throws for figures
 * it refuses are checked too.
 */
#include "plot/TFigurePanels.h"

#include "plot/TPanelNames.h"
#include "summary/TSeriesSummary.h"

#include "PlotFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <set>
#include <string>
#include <vector>

using quorvel::TColour;
using quorvel::TFigureContent;
using quorvel::TFigurePanels;
using quorvel::TLegendKey;
using quorvel::TPlotSeries;
using quorvel::TPlotStyle;
using quorvel::TSeriesSummary;
using quorvel::testing::DriftingModel;
using quorvel::testing::Ensemble;

namespace {

// The first legend group, which these tests treat as the model or scenario labels; at throws if
// Make produced no group.
const std::vector<std::string>& Entries(const TFigurePanels& figure)
{
    return figure.Legend.Groups.at(0);
}

TEST(TFigurePanels, EveryPanelInOneUnit)
{
    TPlotSeries given = DriftingModel("km.mp", 0.0);
    // Resolution 1 with ResolutionAssumed set means the file gave no resolution, which forces the
    // figure into grid units.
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
        // No baseline and an empty shift note; panel 0 is the path, 1 the shift, 2 the area.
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
    // Eight models plus a baseline give nine lines per panel, and the shift note "sma:3" ends up
    // in the shift panel's title.
    TFigureContent content{Ensemble(8), DriftingModel("base/out.mp", 0.5), "sma:3"};
    const TFigurePanels figure = TFigurePanels::Make(content);
    EXPECT_EQ("b  Shift from reference year (sma:3)", figure.Panels[1].Spec.Title);
    for (const auto& panel : figure.Panels) {
        ASSERT_EQ(9u, panel.Lines.size());
        // Eight models are few enough that nothing is summarised: no faint lines, no bands.
        EXPECT_TRUE(panel.Faint.empty());
        EXPECT_TRUE(panel.Bands.empty());
        std::set<std::vector<double>> dashes;
        std::set<std::uint32_t> colours;
        for (std::size_t m = 0; m < 8; ++m) {
            const TColour c = panel.Lines[m].Style.Colour;
            // Each channel is scaled from 0..1 to 0..255, rounded and packed as 0xRRGGBB so that
            // colours can be compared as integers; eight distinct entries mean no two models share
            // a colour or a dash.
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
    // The second legend group names the year markers, and 2005 is the fixtures' reference year.
    EXPECT_EQ((std::vector<std::string>{"first year", "last year", "reference year 2005"}),
              figure.Legend.Groups.at(1));
    // The reference year is marked on the shift and area panels only.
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
    // Index 7 is the eighth model; with no baseline to reserve it, black can go to a model.
    EXPECT_EQ(TColour::Hex(0x000000), alone.Panels[0].Lines[7].Style.Colour);
}

TEST(TFigurePanels, ManyModelsAreSummarised)
{
    // Thirty models are summarised rather than drawn one line each.
    const TFigurePanels figure = TFigurePanels::Make({Ensemble(30), std::nullopt, ""});
    // The legend describes the summary instead of listing 30 files.
    EXPECT_EQ((std::vector<std::string>{"median of 30 models", "25\xe2\x80\x93" "75 % of models",
                                        "5\xe2\x80\x93" "95 % of models", "single models"}),
              Entries(figure));
    // The keys follow the legend: median line, two bands, the single-model line, then first year,
    // last year and the reference mark.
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
    // Every model is still drawn as a faint line; Bands[0] is the 5–95 % band and Bands[1] the
    // 25–75 % band drawn over it.
    ASSERT_EQ(30u, shift.Faint.size());
    ASSERT_EQ(2u, shift.Bands.size());
    ASSERT_EQ(1u, shift.Lines.size());
    // Year 2020 (position 20): the quantiles of the 30 models' values.
    std::vector<double> values;
    for (const TPlotSeries& model : Ensemble(30))
        values.push_back(model.ShiftDistanceKm[20]);
    // Quantile is given the values sorted, as Sorted below also does.
    std::sort(values.begin(), values.end());
    // Position 20 carries the year 2020, so the fixtures' years start at 2000.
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
    // With 2000 models only 200 faint lines are drawn, and the legend writes the counts with
    // thousands separators.
    const TFigurePanels figure = TFigurePanels::Make({Ensemble(2000), DriftingModel("base.mp", 0.0), ""});
    EXPECT_EQ("single models (200 of 2,000 drawn)", Entries(figure)[3]);
    EXPECT_EQ("median of 2,000 models", Entries(figure)[0]);
    // A baseline adds its entry after the single-models entry, at index 4.
    EXPECT_EQ("baseline base.mp", Entries(figure)[4]);
    for (const auto& panel : figure.Panels)
        EXPECT_EQ(200u, panel.Faint.size());
    // Long series: fewer lines, as many points.
    const TFigurePanels longer = TFigurePanels::Make({Ensemble(1000, 400), std::nullopt, ""});
    EXPECT_EQ("single models (33 of 1,000 drawn)", Entries(longer)[3]);
}

// Packs a colour as 0xRRGGBB the same way as in the eight-models test.
std::uint32_t Rgb(const TColour& c)
{
    return static_cast<std::uint32_t>(std::lround(c.R * 255) << 16 | std::lround(c.G * 255) << 8 |
                                      std::lround(c.B * 255));
}

// The median and quantiles of the models' values at position i, computed
// here from the values themselves.
std::vector<double> Sorted(const std::vector<TPlotSeries>& models, const std::string& group, std::size_t i,
                           std::vector<double> TPlotSeries::*column)
{
    // Only the given group's finite values are kept, so the count falls where models have ended;
    // the result is sorted, ready for Quantile.
    std::vector<double> values;
    for (const TPlotSeries& model : models)
        if (model.Group == group && std::isfinite((model.*column)[i]))
            values.push_back((model.*column)[i]);
    std::sort(values.begin(), values.end());
    return values;
}

// Every line of a panel in one colour, in the order drawn.
std::vector<const quorvel::TPlotLine*> LinesIn(const quorvel::TPanelContent& panel, std::uint32_t colour)
{
    std::vector<const quorvel::TPlotLine*> lines;
    for (const auto& line : panel.Lines)
        if (Rgb(line.Style.Colour) == colour)
            lines.push_back(&line);
    return lines;
}

// Counts the bands whose fill packs to exactly the given colour.
std::size_t BandsIn(const quorvel::TPanelContent& panel, std::uint32_t colour)
{
    return static_cast<std::size_t>(std::count_if(panel.Bands.begin(), panel.Bands.end(),
                                                  [&](const auto& band) { return Rgb(band.Fill) == colour; }));
}

// Sets every value after position last to NaN in the five per-year columns, so the model seems to
// end there; Years is left whole.
void EndAt(TPlotSeries& model, std::size_t last)
{
    for (auto* column : {&model.CentroidX, &model.CentroidY, &model.ShiftDistanceKm, &model.AreaKm2, &model.AlongKm})
        for (std::size_t i = last + 1; i < column->size(); ++i)
            (*column)[i] = std::nan("");
}

TEST(TFigurePanels, AStudyIsDrawnByScenario)
{
    // s1 and s2 of six models, s3 of three; one model of s1 ends early.
    std::vector<TPlotSeries> models = quorvel::testing::Study(2, 6);
    for (TPlotSeries& model : quorvel::testing::Study(3, 3))
        if (model.Group == "s3")
            models.push_back(model);
    // models[5] belongs to s1, as the counts of six at position 10 and five at 17 confirm.
    EndAt(models[5], 14);
    const TFigurePanels figure = TFigurePanels::Make({models, std::nullopt, ""});
    // One entry per scenario with its model count, then the band keys, the dashed-median note and
    // the single models.
    EXPECT_EQ((std::vector<std::string>{"s1 (6 models)", "s2 (6 models)", "s3 (3 models)",
                                        "25\xe2\x80\x93" "75 % of a scenario's models",
                                        "5\xe2\x80\x93" "95 % of a scenario's models",
                                        "median of fewer models than at the reference year", "single models"}),
              Entries(figure));
    const auto& shift = figure.Panels[1];
    // The scenarios take the palette's colours in group order.
    const std::uint32_t s1 = 0x0072b2, s2 = 0xd55e00, s3 = 0x009e73;
    // Bands for the scenarios of five models or more, thin lines for s3.
    EXPECT_EQ(2u, BandsIn(shift, s1));
    EXPECT_EQ(2u, BandsIn(shift, s2));
    EXPECT_EQ(0u, BandsIn(shift, s3));
    // Only the twelve models of the banded scenarios s1 and s2 are faint; s3's three are drawn as
    // ordinary lines.
    EXPECT_EQ(12u, shift.Faint.size());
    ASSERT_EQ(3u, LinesIn(shift, s3).size());
    // The first s3 line is models[12] itself, its values unsummarised.
    EXPECT_DOUBLE_EQ(models[12].ShiftDistanceKm[10], LinesIn(shift, s3)[0]->Y[10]);

    // s1's median: solid from all six models, dashed from the five left.
    const auto median = LinesIn(shift, s1);
    ASSERT_EQ(2u, median.size());
    EXPECT_TRUE(median[0]->Style.Dash.empty());
    EXPECT_FALSE(median[1]->Style.Dash.empty());
    // Position 10 is before the cut at 14, when s1 has all six models; position 17 is after it,
    // with five.
    const auto six = Sorted(models, "s1", 10, &TPlotSeries::ShiftDistanceKm);
    const auto five = Sorted(models, "s1", 17, &TPlotSeries::ShiftDistanceKm);
    ASSERT_EQ(6u, six.size());
    ASSERT_EQ(5u, five.size());
    EXPECT_DOUBLE_EQ(TSeriesSummary::Quantile(six, 0.5), median[0]->Y[10]);
    // The solid and the dashed median are NaN where the other is drawn, so they never overlap.
    EXPECT_TRUE(std::isnan(median[0]->Y[17]));
    EXPECT_DOUBLE_EQ(TSeriesSummary::Quantile(five, 0.5), median[1]->Y[17]);
    EXPECT_TRUE(std::isnan(median[1]->Y[10]));
    // Bands[0] is s1's outer band; after the cut its quantiles come from the five remaining
    // models.
    const auto& outer = shift.Bands[0];
    ASSERT_EQ(s1, Rgb(outer.Fill));
    EXPECT_DOUBLE_EQ(TSeriesSummary::Quantile(five, 0.05), outer.Lo[17]);
    EXPECT_DOUBLE_EQ(TSeriesSummary::Quantile(five, 0.95), outer.Hi[17]);

    // The path: each scenario's per-year median centroid, in km.
    const auto path = LinesIn(figure.Panels[0], s2);
    ASSERT_EQ(1u, path.size());
    EXPECT_TRUE(path[0]->EndMarkers);
    // The median centroid is taken in grid units and then scaled by the resolution of models[0],
    // which the test takes as shared by all models.
    const double km = models[0].Resolution;
    EXPECT_DOUBLE_EQ(km * TSeriesSummary::Quantile(Sorted(models, "s2", 7, &TPlotSeries::CentroidX), 0.5),
                     path[0]->X[7]);
    EXPECT_DOUBLE_EQ(km * TSeriesSummary::Quantile(Sorted(models, "s2", 7, &TPlotSeries::CentroidY), 0.5),
                     path[0]->Y[7]);

    // The time panels from the first year to the last, though there is no
    // shift before the reference year.
    for (const std::size_t p : {1u, 2u}) {
        // The time axis runs 2000 to 2019, over positions 0 to 19.
        EXPECT_EQ(2000.0, figure.Panels[p].Spec.X.Lo);
        EXPECT_EQ(2019.0, figure.Panels[p].Spec.X.Hi);
        EXPECT_EQ(std::vector<double>{2005}, figure.Panels[p].Marks);
    }
}

TEST(TFigurePanels, AScenarioPathOnlyWhereHalfItsModelsAre)
{
    // Twelve models, seven of which end at position 9: five are left, enough
    // for bands but not half of the scenario.
    std::vector<TPlotSeries> models = quorvel::testing::Study(1, 12);
    // Models 0 to 6 keep their values only up to position 9.
    for (std::size_t m = 0; m < 7; ++m)
        EndAt(models[m], 9);
    const TFigurePanels figure = TFigurePanels::Make({models, std::nullopt, ""});
    const auto path = LinesIn(figure.Panels[0], 0x0072b2);
    ASSERT_EQ(1u, path.size());
    // At position 9 all twelve models are there; at 10 only five of twelve are left, under half,
    // so the path stops.
    EXPECT_TRUE(std::isfinite(path[0]->X[9]));
    EXPECT_TRUE(std::isnan(path[0]->X[10]));
    const auto shift = LinesIn(figure.Panels[1], 0x0072b2);
    // The shift panel still has a solid median and a dashed one, since five models are enough for
    // it.
    ASSERT_EQ(2u, shift.size());
    EXPECT_TRUE(std::isfinite(shift[1]->Y[10])) << "dashed, from five models";
}

TEST(TFigurePanels, TheBaselineScenarioInBlackAndTheOthersAgainstIt)
{
    std::vector<TPlotSeries> models = quorvel::testing::Study(3, 5);
    // A copy of the last model moved to its own scenario s4, keeping at most position 0 and losing
    // its first x centroid; Make warns about it and leaves it out.
    TPlotSeries empty = models.back();
    empty.Group = "s4";
    EndAt(empty, 0);
    empty.CentroidX[0] = std::nan("");
    models.push_back(empty);
    TFigureContent content{models, std::nullopt, ""};
    // The panels are chosen here; EdgeNames label the three edge quantiles shown in the edges
    // panel.
    content.Panels = {"rate", "diff", "along", "edges"};
    content.EdgeNames = {"q05", "q50", "q95"};
    // The baseline scenario is drawn in black and listed first.
    content.BaselineGroup = "s1";
    const TFigurePanels figure = TFigurePanels::Make(content);
    EXPECT_EQ(std::vector<std::string>{"scenario \"s4\" has no model with a value: it is left out of the figure"},
              figure.Warnings);
    // s4 is absent from the entries: s1 to s3 come first, then the keys of the two bands at 3 and
    // 4, the single models at 5 and the three edges at 6 to 8.
    EXPECT_EQ("s1 (baseline, 5 models)", Entries(figure).at(0));
    EXPECT_EQ("s3 (5 models)", Entries(figure).at(2));
    EXPECT_EQ("single models", Entries(figure).at(5));
    // The edges' quantiles told apart by their dashes, the middle one solid.
    EXPECT_EQ("edge q05", Entries(figure).at(6));
    EXPECT_EQ("edge q95", Entries(figure).at(8));
    EXPECT_TRUE(figure.Keys.at(7).Style.Dash.empty());
    EXPECT_NE(figure.Keys.at(6).Style.Dash, figure.Keys.at(8).Style.Dash);
    // The rate panel is first in the asked list, so it gets the letter a.
    EXPECT_EQ("a  Shift rate along x", figure.Panels[0].Spec.Title);
    // The others take the colours; black is the baseline's.
    const std::uint32_t s2 = 0x0072b2, s3 = 0xd55e00;
    // Panel 2 is "along", where the baseline and s2 each get both bands.
    EXPECT_EQ(2u, BandsIn(figure.Panels[2], 0x000000));
    EXPECT_EQ(2u, BandsIn(figure.Panels[2], s2));
    // Rates: 0.3 s grid units a year times 2.5 km, per decade, in every
    // replicate; the median dot at the scenario's place.
    const auto rate = LinesIn(figure.Panels[0], s3);
    ASSERT_FALSE(rate.empty());
    // Worked: s3's rate is 0.3 × 3 × 2.5 km a year, times 10 for a decade, which is 22.5; the dot
    // sits at x = 3, the third scenario's place.
    EXPECT_EQ(3.0, rate.back()->X.at(0));
    EXPECT_DOUBLE_EQ(22.5, rate.back()->Y.at(0));
    // The shift's difference to the baseline's median shift, per year.
    const auto diff = LinesIn(figure.Panels[1], s2);
    ASSERT_EQ(1u, diff.size());
    const double expected = TSeriesSummary::Quantile(Sorted(models, "s2", 12, &TPlotSeries::ShiftDistanceKm), 0.5) -
                            TSeriesSummary::Quantile(Sorted(models, "s1", 12, &TPlotSeries::ShiftDistanceKm), 0.5);
    // The year 2012 is looked up by value rather than assumed to sit at position 12.
    const auto at = std::find(diff[0]->X.begin(), diff[0]->X.end(), 2012.0);
    ASSERT_NE(diff[0]->X.end(), at);
    EXPECT_DOUBLE_EQ(expected, diff[0]->Y[static_cast<std::size_t>(at - diff[0]->X.begin())]);
}

TEST(TFigurePanels, FiguresThatCannotBeDrawnAreRefused)
{
    // Returns the message of the runtime_error Make throws, or "drawn" when it returns.
    auto message = [](const TFigureContent& content) {
        try {
            TFigurePanels::Make(content);
        } catch (const std::runtime_error& error) {
            return std::string(error.what());
        }
        return std::string("drawn");
    };
    // Nine scenarios of one model each, one more than the figure allows.
    TFigureContent nine{quorvel::testing::Study(9, 1), std::nullopt, ""};
    EXPECT_EQ("the figure shows at most 8 scenarios, the models have 9: choose the scenarios with --label or --study",
              message(nine));
    TFigureContent diff{quorvel::testing::Study(2, 1), std::nullopt, ""};
    diff.Panels = {"diff"};
    EXPECT_EQ("the diff panel needs the models of a baseline scenario (--baseline-scenario)", message(diff));
    // A baseline group no model belongs to is refused like no baseline at all.
    diff.BaselineGroup = "s9";
    EXPECT_EQ("the diff panel needs the models of a baseline scenario (--baseline-scenario)", message(diff));
    diff.BaselineGroup = "s1";
    EXPECT_EQ("drawn", message(diff));
    TFigureContent rate{quorvel::testing::Study(1, 3), std::nullopt, ""};
    rate.Panels = {"rate"};
    for (TPlotSeries& model : rate.Models)
        model.AlongKm.resize(7); // two years from the reference year on
    EXPECT_EQ("the rate panel needs models with a shift along the axis in at least 3 years from the reference year on",
              message(rate));
}

TEST(TFigurePanels, PanelNames)
{
    // Names are split at commas and kept in the order given.
    EXPECT_EQ((std::vector<std::string>{"edges", "path"}), quorvel::TPanelNames::Parse("edges,path"));
    // columns: list, message
    const std::pair<const char*, const char*> kBad[] = {
        {"wide", "no panel \"wide\" (panels: path, shift, along, edges, area, rate, diff)"},
        {"path,,area", "an empty panel name in \"path,,area\""},
        {"", "an empty panel name in \"\""},
        {"area,area", "panel \"area\" is asked for twice"},
    };
    // Each bad list must throw invalid_argument with exactly its message; a list that parses fails
    // the test.
    for (const auto& [list, reason] : kBad) {
        try {
            quorvel::TPanelNames::Parse(list);
            ADD_FAILURE() << list;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(reason, std::string(error.what()));
        }
    }
}

TEST(TFigurePanels, NoModel)
{
    // Value-initialised content gives a single note, no keys and an empty x range, yet panel 0
    // still exists.
    const TFigurePanels figure = TFigurePanels::Make({});
    EXPECT_EQ(std::vector<std::string>{"No model to show."}, figure.Legend.Notes);
    EXPECT_TRUE(figure.Keys.empty());
    EXPECT_TRUE(figure.Panels[0].Spec.X.Empty());
}

} // namespace
