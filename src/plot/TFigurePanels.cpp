#include "plot/TFigurePanels.h"

#include "plot/TLegendLabels.h"
#include "plot/TSeriesSummary.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace quorvel {

namespace {

enum TPanel : std::size_t { kPath, kShift, kArea, kPanels };

// A model's values in the figure's unit.
struct TConverted {
    std::vector<double> Years, X, Y, Shift, Area;
};

TConverted Convert(const TPlotSeries& model, bool gridUnits)
{
    TConverted converted;
    converted.Years.assign(model.Years.begin(), model.Years.end());
    // Grid values times the resolution are km; km values over it are grid units.
    const double length = gridUnits ? 1.0 : model.Resolution;
    const double shift = gridUnits ? 1.0 / model.Resolution : 1.0;
    const double area = shift * shift;
    auto scaled = [](const std::vector<double>& values, double factor) {
        std::vector<double> result(values);
        for (double& value : result)
            value *= factor;
        return result;
    };
    converted.X = scaled(model.CentroidX, length);
    converted.Y = scaled(model.CentroidY, length);
    converted.Shift = scaled(model.ShiftDistanceKm, shift);
    converted.Area = scaled(model.AreaKm2, area);
    return converted;
}

// 2000 -> "2,000".
std::string Grouped(std::size_t number)
{
    const std::string digits = std::to_string(number);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

void AddLine(TPanelContent& panel, TPlotLine line, bool faint)
{
    for (std::size_t i = 0; i < line.X.size() && i < line.Y.size(); ++i) {
        if (std::isfinite(line.X[i]) && std::isfinite(line.Y[i])) {
            panel.Spec.X.Add(line.X[i]);
            panel.Spec.Y.Add(line.Y[i]);
        }
    }
    (faint ? panel.Faint : panel.Lines).push_back(std::move(line));
}

void AddBand(TPanelContent& panel, TPlotBand band)
{
    for (std::size_t i = 0; i < band.X.size(); ++i) {
        if (std::isfinite(band.Lo[i]) && std::isfinite(band.Hi[i])) {
            panel.Spec.X.Add(band.X[i]);
            panel.Spec.Y.Add(band.Lo[i]);
            panel.Spec.Y.Add(band.Hi[i]);
        }
    }
    panel.Bands.push_back(std::move(band));
}

// The three lines of one model, in the order of the panels.
void AddModel(std::vector<TPanelContent>& panels, const TConverted& model, const TLineStyle& style, bool faint)
{
    AddLine(panels[kPath], {model.X, model.Y, style, !faint}, faint);
    AddLine(panels[kShift], {model.Years, model.Shift, style, false}, faint);
    AddLine(panels[kArea], {model.Years, model.Area, style, false}, faint);
}

std::vector<TSeriesSummary::TSeries> Column(const std::vector<TPlotSeries>& models,
                                            const std::vector<TConverted>& converted,
                                            std::vector<double> TConverted::*values)
{
    std::vector<TSeriesSummary::TSeries> series;
    series.reserve(models.size());
    for (std::size_t m = 0; m < models.size(); ++m)
        series.push_back({models[m].Years, converted[m].*values});
    return series;
}

} // namespace

TFigurePanels TFigurePanels::Make(const TFigureContent& content)
{
    TFigurePanels figure;
    const std::vector<TPlotSeries>& models = content.Models;
    const std::size_t assumed = static_cast<std::size_t>(
        std::count_if(models.begin(), models.end(), [](const TPlotSeries& m) { return m.ResolutionAssumed; }));
    const bool baselineAssumed = content.Baseline && content.Baseline->ResolutionAssumed;
    figure.GridUnits = assumed > 0 || baselineAssumed;
    const std::string unit = figure.GridUnits ? "grid units" : "km";

    figure.Panels.resize(kPanels);
    figure.Panels[kPath].Spec = {"a  Centroid path", "centroid x (" + unit + ")", "centroid y (" + unit + ")",
                                 {}, {}, true, false, false};
    figure.Panels[kShift].Spec = {"b  Shift from reference year" +
                                      (content.ShiftNote.empty() ? "" : " (" + content.ShiftNote + ")"),
                                  "year", "shift distance (" + unit + ")", {}, {}, false, true, true};
    figure.Panels[kArea].Spec = {"c  Range area (MCP)", "year", "MCP area (" + unit + "\xc2\xb2)", {}, {}, false,
                                 true, true};

    std::vector<TConverted> converted;
    converted.reserve(models.size());
    for (const TPlotSeries& model : models)
        converted.push_back(Convert(model, figure.GridUnits));

    // The baseline's label is told apart from the models' unless it is one
    // of them (compared with itself, say): then it shares that label.
    std::vector<std::string> names;
    for (const TPlotSeries& model : models)
        names.push_back(model.Name);
    const bool baselineIsModel =
        content.Baseline && std::find(names.begin(), names.end(), content.Baseline->Name) != names.end();
    if (content.Baseline && !baselineIsModel)
        names.push_back(content.Baseline->Name);
    std::vector<std::string> labels = TLegendLabels::Make(names);
    if (baselineIsModel)
        labels.push_back(labels[static_cast<std::size_t>(
            std::find(names.begin(), names.end(), content.Baseline->Name) - names.begin())]);

    // Two groups: what the lines and bands are, then the symbols.
    figure.Legend.Groups.resize(2);
    std::vector<TLegendKey> symbols;
    auto key = [&](TLegendKey::TKind kind, TLineStyle style, std::string label) {
        const bool symbol = kind == TLegendKey::TKind::FirstYear || kind == TLegendKey::TKind::LastYear ||
                            kind == TLegendKey::TKind::Mark;
        (symbol ? symbols : figure.Keys).push_back({kind, std::move(style)});
        figure.Legend.Groups[symbol ? 1 : 0].push_back(std::move(label));
    };
    const bool single = models.size() <= TPlotStyle::kMaxSingleLines;
    if (single) {
        for (std::size_t m = 0; m < models.size(); ++m) {
            const TLineStyle style = TPlotStyle::Model(m, content.Baseline.has_value());
            AddModel(figure.Panels, converted[m], style, false);
            key(TLegendKey::TKind::Line, style, labels[m]);
        }
    } else {
        std::size_t points = 0;
        for (const TConverted& model : converted)
            points += 3 * model.Years.size();
        const std::size_t perModel = std::max<std::size_t>(1, points / models.size());
        const std::vector<std::size_t> drawn =
            TSeriesSummary::Spread(models.size(), std::clamp<std::size_t>(kFaintPointBudget / perModel, 1, kMaxFaintLines));
        const TLineStyle faint = TPlotStyle::Faint(drawn.size());
        for (const std::size_t m : drawn)
            AddModel(figure.Panels, converted[m], faint, true);

        const TLineStyle median = TPlotStyle::Median();
        const TYearQuantiles x = TSeriesSummary::Across(Column(models, converted, &TConverted::X));
        const TYearQuantiles y = TSeriesSummary::Across(Column(models, converted, &TConverted::Y));
        AddLine(figure.Panels[kPath], {x.Median, y.Median, median, true}, false);
        for (const auto& [panel, values] : {std::pair{kShift, &TConverted::Shift}, {kArea, &TConverted::Area}}) {
            const TYearQuantiles q = TSeriesSummary::Across(Column(models, converted, values));
            AddBand(figure.Panels[panel], {q.Years, q.Q05, q.Q95, median.Colour, TPlotStyle::kOuterBandAlpha});
            AddBand(figure.Panels[panel], {q.Years, q.Q25, q.Q75, median.Colour, TPlotStyle::kInnerBandAlpha});
            AddLine(figure.Panels[panel], {q.Years, q.Median, median, false}, false);
        }
        const std::string count = Grouped(models.size());
        key(TLegendKey::TKind::Line, median, "median of " + count + " models");
        TLineStyle band = median;
        // The inner band lies on the outer one.
        band.Alpha = 1.0 - (1.0 - TPlotStyle::kOuterBandAlpha) * (1.0 - TPlotStyle::kInnerBandAlpha);
        key(TLegendKey::TKind::Band, band, "25\xe2\x80\x93" "75 % of models");
        band.Alpha = TPlotStyle::kOuterBandAlpha;
        key(TLegendKey::TKind::Band, band, "5\xe2\x80\x93" "95 % of models");
        // As faint as one line in the panels would be too faint to see here.
        TLineStyle faintKey = faint;
        faintKey.Width = 0.5;
        faintKey.Alpha = 0.6;
        key(TLegendKey::TKind::Line, faintKey,
            drawn.size() == models.size() ? "single models"
                                          : "single models (" + Grouped(drawn.size()) + " of " + count + " drawn)");
    }
    if (content.Baseline) {
        AddModel(figure.Panels, Convert(*content.Baseline, figure.GridUnits), TPlotStyle::Baseline(), false);
        key(TLegendKey::TKind::Line, TPlotStyle::Baseline(), "baseline " + labels.back());
    }
    if (!figure.Panels[kPath].Spec.X.Empty()) {
        const TLineStyle grey{TColour::Hex(0x333333), 0.8, {}, 1.0};
        key(TLegendKey::TKind::FirstYear, grey, "first year");
        key(TLegendKey::TKind::LastYear, grey, "last year");
    }

    std::set<double> references;
    for (const TPlotSeries& model : models)
        if (std::isfinite(model.ReferenceYear))
            references.insert(model.ReferenceYear);
    if (content.Baseline && std::isfinite(content.Baseline->ReferenceYear))
        references.insert(content.Baseline->ReferenceYear);
    if (!references.empty()) {
        std::string years;
        std::size_t listed = 0;
        for (const double year : references) {
            if (++listed > 3) {
                years += ", \xe2\x80\xa6";
                break;
            }
            years += (years.empty() ? "" : ", ") + std::to_string(static_cast<long long>(year));
        }
        key(TLegendKey::TKind::Mark, TPlotStyle::Reference(),
            (references.size() == 1 ? "reference year " : "reference years ") + years);
        for (const std::size_t panel : {kShift, kArea}) {
            figure.Panels[panel].Marks.assign(references.begin(), references.end());
            for (const double year : references)
                figure.Panels[panel].Spec.X.Add(year);
        }
    }

    figure.Keys.insert(figure.Keys.end(), symbols.begin(), symbols.end());

    if (assumed > 0 && assumed < models.size())
        figure.Legend.Notes.push_back(Grouped(assumed) + " of " + Grouped(models.size()) +
                                      " files give no resolution (1 km per grid unit assumed), so every panel is "
                                      "in grid units.");
    if (models.empty())
        figure.Legend.Notes.push_back("No model to show.");
    return figure;
}

} // namespace quorvel
