/*
 * Turns a figure's model series into the content of its panels: each panel's title, axis labels
 * and data spans, its lines, bands and rate dots, plus the legend keys and labels. Make converts
 * every model into one unit, which is grid units when any file lacks a resolution. It then takes
 * one of three ways: scenarios, each with its own colour and a per-scenario summary; a few models,
 * each in its own style; or many models, shown as a sample of faint lines plus a median and bands
 * over all of them. Every AddLine and AddBand widens its panel's X and Y intervals, so the later
 * layout scales the axes to what was actually drawn.
 */
#include "plot/TFigurePanels.h"

#include "plot/TLegendLabels.h"
#include "plot/TPanelNames.h"
#include "summary/TSeriesSummary.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <stdexcept>

namespace quorvel {

namespace {

enum class TKind { Path, Shift, Along, Edges, Area, Rate, Diff };

// Maps a panel name to its kind. An unknown name throws, and the message quotes the name.
TKind KindOf(const std::string& name)
{
    static const std::map<std::string, TKind> kinds{{"path", TKind::Path},   {"shift", TKind::Shift},
                                                    {"along", TKind::Along}, {"edges", TKind::Edges},
                                                    {"area", TKind::Area},   {"rate", TKind::Rate},
                                                    {"diff", TKind::Diff}};
    const auto found = kinds.find(name);
    if (found == kinds.end())
        throw std::runtime_error("no panel \"" + name + "\"");
    return found->second;
}

// True for panels whose x axis is the year. Path plots centroid x against y, and rate puts one
// slot per group on x. Only year panels get the reference marks and the span of all years.
bool OverYears(TKind kind)
{
    return kind != TKind::Path && kind != TKind::Rate;
}

// A model's values in the figure's unit.
struct TConverted {
    std::span<const TYear> ModelYears;
    double ReferenceYear = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> Years, X, Y, Shift, Area, Along;
    std::vector<std::vector<double>> Edges;
};

// In grid units, centroids and edges stay as they are, shift and along are divided by the
// resolution and area by its square. In km the centroids and edges are multiplied by it and the
// rest is kept. For example, with resolution 5: centroid x 10 becomes 50 km, while in grid units a
// 25 km shift becomes 5 and a 100 km² area becomes 4.
TConverted Convert(const TPlotSeries& model, bool gridUnits)
{
    TConverted converted;
    // A span over the series' own years, so the TPlotSeries must outlive this TConverted.
    converted.ModelYears = model.Years;
    converted.ReferenceYear = model.ReferenceYear;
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
    converted.Along = scaled(model.AlongKm, shift);
    for (const std::vector<double>& edge : model.EdgesGrid)
        converted.Edges.push_back(scaled(edge, length));
    return converted;
}

// Shift for every kind other than along and area. Returns a reference into the model, which must
// outlive its use.
const std::vector<double>& TimeValues(const TConverted& model, TKind kind)
{
    switch (kind) {
    case TKind::Along:
        return model.Along;
    case TKind::Area:
        return model.Area;
    default:
        return model.Shift;
    }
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

// Only points with both coordinates finite widen the panel's spans. The line keeps all its points,
// so NaN values stay in it as gaps. The loop runs to the shorter of X and Y.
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

// Lo and Hi must be at least as long as X. A year widens the spans only where both bounds are
// finite.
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

// The edges' quantiles told apart by their dashes, the middle one solid.
TLineStyle EdgeStyle(TLineStyle style, std::size_t k, std::size_t count)
{
    // With an odd count the middle index (count / 2) stays solid; with an even count none does.
    // Lower quantiles get long dashes and upper ones short dashes. For count 3: k 0 is long, k 1
    // solid, k 2 short; for count 2: k 0 is long and k 1 short.
    if (2 * k + 1 != count)
        style.Dash = k < count / 2 ? std::vector<double>{3.0, 1.5} : std::vector<double>{1.0, 1.2};
    return style;
}

// The lines of one model, in the order of the panels.
void AddModel(std::vector<TPanelContent>& panels, const std::vector<TKind>& kinds, const TConverted& model,
              const TLineStyle& style, bool faint, bool endMarkers)
{
    // Rate and diff panels get no per-model line here. Only the path takes end markers, and year
    // panels never do.
    for (std::size_t p = 0; p < kinds.size(); ++p) {
        switch (kinds[p]) {
        case TKind::Path:
            AddLine(panels[p], {model.X, model.Y, style, endMarkers}, faint);
            break;
        case TKind::Shift:
        case TKind::Along:
        case TKind::Area:
            AddLine(panels[p], {model.Years, TimeValues(model, kinds[p]), style, false}, faint);
            break;
        case TKind::Edges:
            for (std::size_t k = 0; k < model.Edges.size(); ++k)
                AddLine(panels[p], {model.Years, model.Edges[k], EdgeStyle(style, k, model.Edges.size()), false},
                        faint);
            break;
        case TKind::Rate:
        case TKind::Diff:
            break;
        }
    }
}

// Pairs each model's years with the values picked by `of`, as input for TSeriesSummary::Across.
std::vector<TSeriesSummary::TSeries> Column(const std::vector<const TConverted*>& models,
                                            const std::function<const std::vector<double>&(const TConverted&)>& of)
{
    std::vector<TSeriesSummary::TSeries> series;
    series.reserve(models.size());
    for (const TConverted* model : models)
        series.push_back({model->ModelYears, of(*model)});
    return series;
}

// A model's shift along the axis per decade from the reference year on:
// the least squares slope of its values; NaN with too few years.
double Rate(const TConverted& model, double referenceYear)
{
    // Years before the reference year are dropped only when that year is finite, and every point
    // needs a finite along value. The per-year slope times 10 gives the rate per decade: along 0,
    // 5, 10 in three consecutive years gives 5 per year, so 50. When all years are equal, sxx is 0
    // and the result is NaN.
    std::vector<std::pair<double, double>> points;
    for (std::size_t i = 0; i < model.Years.size() && i < model.Along.size(); ++i)
        if ((!std::isfinite(referenceYear) || model.Years[i] >= referenceYear) && std::isfinite(model.Along[i]))
            points.emplace_back(model.Years[i], model.Along[i]);
    if (points.size() < TFigurePanels::kMinRateYears)
        return std::numeric_limits<double>::quiet_NaN();
    double meanT = 0.0, meanY = 0.0;
    for (const auto& [t, y] : points) {
        meanT += t;
        meanY += y;
    }
    meanT /= static_cast<double>(points.size());
    meanY /= static_cast<double>(points.size());
    double sxx = 0.0, sxy = 0.0;
    for (const auto& [t, y] : points) {
        sxx += (t - meanT) * (t - meanT);
        sxy += (t - meanT) * (y - meanY);
    }
    return sxx > 0.0 ? 10.0 * sxy / sxx : std::numeric_limits<double>::quiet_NaN();
}

// A group's rates at `position`: a dot per model, its median as a larger
// dot, 25-75 % as a thick bar and 5-95 % as a thin one. False when no model
// of the group has a rate.
bool AddRates(TPanelContent& panel, double position, const std::vector<const TConverted*>& models,
              const std::vector<TLineStyle>& dotStyles, const TLineStyle& style)
{
    std::vector<double> rates;
    for (std::size_t m = 0; m < models.size(); ++m) {
        const double rate = Rate(*models[m], models[m]->ReferenceYear);
        if (!std::isfinite(rate))
            continue;
        // Dots spread across the group's place so that equal rates show.
        const double spread = models.size() > 1 ? 0.3 * (static_cast<double>(m) / static_cast<double>(models.size() - 1) - 0.5) : 0.0;
        TLineStyle dot = dotStyles[m];
        dot.Width = 1.2;
        AddLine(panel, {{position + spread}, {rate}, dot, false}, true);
        rates.push_back(rate);
    }
    // The slot's ±0.5 span is added even when no model has a rate.
    panel.Spec.X.Add(position - 0.5);
    panel.Spec.X.Add(position + 0.5);
    if (rates.empty())
        return false;
    // The rates are sorted before the quantiles are taken.
    std::sort(rates.begin(), rates.end());
    TLineStyle outer = style;
    outer.Width = 0.8;
    outer.Dash.clear();
    // Each bar is a two-point vertical line at the slot. Drawn in this order, the thick 25-75 bar
    // lies on the thin 5-95 one and the median dot lies on both.
    AddLine(panel, {{position, position}, {TSeriesSummary::Quantile(rates, 0.05), TSeriesSummary::Quantile(rates, 0.95)}, outer, false}, false);
    TLineStyle inner = outer;
    inner.Width = 2.6;
    AddLine(panel, {{position, position}, {TSeriesSummary::Quantile(rates, 0.25), TSeriesSummary::Quantile(rates, 0.75)}, inner, false}, false);
    TLineStyle median = outer;
    median.Width = 2.4;
    AddLine(panel, {{position}, {TSeriesSummary::Quantile(rates, 0.5)}, median, false}, false);
    return true;
}

// The default rules, used for the summary over all models, show any year with at least one model,
// never dash and keep the whole path.
struct TSummaryRules {
    std::size_t MinCount = 0;   // bands and median only with this many models in a year
    bool MarkFewer = false;     // dash the median where fewer than at the reference year
    bool HalfOfPath = false;    // the path only where half the group's models have a centroid
};

// Records whether any band year or any dashed median was drawn, so the legend adds those keys only
// then.
struct TSummaryDrawn {
    bool Bands = false, Fewer = false;
};

// Keeps the values of the years where `keep` holds, NaN elsewhere.
std::vector<double> Where(const std::vector<double>& values, const std::vector<bool>& keep)
{
    std::vector<double> kept(values);
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (!keep[i])
            kept[i] = std::numeric_limits<double>::quiet_NaN();
    return kept;
}

// The count at the reference year, else the largest count.
std::size_t ReferenceCount(const TYearQuantiles& q, double referenceYear)
{
    for (std::size_t i = 0; i < q.Years.size(); ++i)
        if (q.Years[i] == referenceYear)
            return q.Count[i];
    return q.Count.empty() ? 0 : *std::max_element(q.Count.begin(), q.Count.end());
}

// The median of a group in one time panel: solid, and dashed where it
// stands on fewer models than at the reference year (joined to the solid
// parts).
bool AddMedian(TPanelContent& panel, const TYearQuantiles& q, const std::vector<bool>& shown,
               const TLineStyle& style, const TSummaryRules& rules, double referenceYear)
{
    // `full` is the count that a year must reach for its median to be solid.
    const std::size_t full = ReferenceCount(q, referenceYear);
    std::vector<bool> solid(shown.size()), dashed(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i)
        solid[i] = shown[i] && (!rules.MarkFewer || q.Count[i] >= full);
    bool fewer = false;
    // A dashed year is a shown one that is not solid, or a neighbour of such a year. For solid T T
    // F F T, years 1 to 4 are dashed, so the dashed piece meets the solid line at years 1 and 4.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const bool mine = shown[i] && !solid[i];
        fewer = fewer || mine;
        dashed[i] = shown[i] && (mine || (i > 0 && shown[i - 1] && !solid[i - 1]) ||
                                 (i + 1 < shown.size() && shown[i + 1] && !solid[i + 1]));
    }
    AddLine(panel, {q.Years, Where(q.Median, solid), style, false}, false);
    if (fewer) {
        TLineStyle dash = style;
        dash.Dash = {2.5, 1.5};
        AddLine(panel, {q.Years, Where(q.Median, dashed), dash, false}, false);
    }
    return fewer;
}

// The summary of many models of one group in every panel but rate and diff.
TSummaryDrawn AddSummary(std::vector<TPanelContent>& panels, const std::vector<TKind>& kinds,
                         const std::vector<const TConverted*>& models, const TLineStyle& style,
                         const TSummaryRules& rules, double referenceYear)
{
    TSummaryDrawn drawn;
    for (std::size_t p = 0; p < kinds.size(); ++p) {
        TPanelContent& panel = panels[p];
        switch (kinds[p]) {
        case TKind::Path: {
            // The x and y quantiles are taken separately per year and their medians paired into
            // one path.
            const TYearQuantiles x = TSeriesSummary::Across(Column(models, [](const TConverted& m) -> const std::vector<double>& { return m.X; }));
            const TYearQuantiles y = TSeriesSummary::Across(Column(models, [](const TConverted& m) -> const std::vector<double>& { return m.Y; }));
            if (!rules.HalfOfPath) {
                AddLine(panel, {x.Median, y.Median, style, true}, false);
                break;
            }
            // With HalfOfPath, a year is shown when it has at least MinCount models and at least
            // half the largest count. For example, if at most 10 models have a centroid, years
            // with 5 or more are shown.
            const std::size_t most = x.Count.empty() ? 0 : *std::max_element(x.Count.begin(), x.Count.end());
            std::vector<bool> shown(x.Count.size());
            for (std::size_t i = 0; i < shown.size(); ++i)
                shown[i] = x.Count[i] >= rules.MinCount && 2 * x.Count[i] >= most;
            AddLine(panel, {Where(x.Median, shown), Where(y.Median, shown), style, true}, false);
            break;
        }
        case TKind::Shift:
        case TKind::Along:
        case TKind::Area: {
            const TKind kind = kinds[p];
            const TYearQuantiles q = TSeriesSummary::Across(
                Column(models, [kind](const TConverted& m) -> const std::vector<double>& { return TimeValues(m, kind); }));
            std::vector<bool> shown(q.Count.size());
            for (std::size_t i = 0; i < shown.size(); ++i)
                shown[i] = q.Count[i] >= std::max<std::size_t>(rules.MinCount, 1);
            AddBand(panel, {q.Years, Where(q.Q05, shown), Where(q.Q95, shown), style.Colour, TPlotStyle::kOuterBandAlpha});
            AddBand(panel, {q.Years, Where(q.Q25, shown), Where(q.Q75, shown), style.Colour, TPlotStyle::kInnerBandAlpha});
            drawn.Bands = drawn.Bands || std::find(shown.begin(), shown.end(), true) != shown.end();
            // AddMedian is called before the ||, so it runs for every panel.
            drawn.Fewer = AddMedian(panel, q, shown, style, rules, referenceYear) || drawn.Fewer;
            break;
        }
        case TKind::Edges: {
            std::size_t edges = 0;
            for (const TConverted* model : models)
                edges = std::max(edges, model->Edges.size());
            // `edges` is the most quantiles any model has. A model with fewer gives an empty
            // series for the higher ones.
            for (std::size_t k = 0; k < edges; ++k) {
                // Static, so the reference the lambda returns stays valid after the call.
                static const std::vector<double> none;
                const TYearQuantiles q = TSeriesSummary::Across(Column(models, [k](const TConverted& m) -> const std::vector<double>& {
                    return k < m.Edges.size() ? m.Edges[k] : none;
                }));
                std::vector<bool> shown(q.Count.size());
                for (std::size_t i = 0; i < shown.size(); ++i)
                    shown[i] = q.Count[i] >= std::max<std::size_t>(rules.MinCount, 1);
                drawn.Fewer = AddMedian(panel, q, shown, EdgeStyle(style, k, edges), rules, referenceYear) || drawn.Fewer;
            }
            break;
        }
        case TKind::Rate:
        case TKind::Diff:
            break;
        }
    }
    return drawn;
}

// Per year, the median shift of a group's models.
std::map<double, double> MedianShift(const std::vector<const TConverted*>& models)
{
    // Keyed by year and without NaN medians, so the diff pairs only years where each side has a
    // median.
    const TYearQuantiles q = TSeriesSummary::Across(Column(models, [](const TConverted& m) -> const std::vector<double>& { return m.Shift; }));
    std::map<double, double> medians;
    for (std::size_t i = 0; i < q.Years.size(); ++i)
        if (std::isfinite(q.Median[i]))
            medians[q.Years[i]] = q.Median[i];
    return medians;
}

} // namespace

// Builds the panels in the order of `kinds`. Legend labels and keys are pushed in step, one key
// per label.
TFigurePanels TFigurePanels::Make(const TFigureContent& content)
{
    TFigurePanels figure;
    const std::vector<TPlotSeries>& models = content.Models;
    const std::size_t assumed = static_cast<std::size_t>(
        std::count_if(models.begin(), models.end(), [](const TPlotSeries& m) { return m.ResolutionAssumed; }));
    const bool baselineAssumed = content.Baseline && content.Baseline->ResolutionAssumed;
    // One model or the baseline without a resolution puts every panel in grid units.
    figure.GridUnits = assumed > 0 || baselineAssumed;
    const std::string unit = figure.GridUnits ? "grid units" : "km";

    std::vector<TKind> kinds;
    // An empty panel list takes the default names, and every name passes through KindOf, which
    // throws on an unknown one.
    for (const std::string& name : content.Panels.empty() ? TPanelNames::Default() : content.Panels)
        kinds.push_back(KindOf(name));
    const bool grouped =
        std::any_of(models.begin(), models.end(), [](const TPlotSeries& m) { return !m.Group.empty(); });
    const auto has = [&](TKind kind) { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); };
    const std::string note = content.ShiftNote.empty() ? "" : " (" + content.ShiftNote + ")";
    figure.Panels.resize(kinds.size());
    for (std::size_t p = 0; p < kinds.size(); ++p) {
        // Panels are lettered a, b, c … in order, with two spaces after the letter.
        const std::string letter = std::string(1, static_cast<char>('a' + p)) + "  ";
        TPanelSpec& spec = figure.Panels[p].Spec;
        switch (kinds[p]) {
        case TKind::Path:
            // The fields are Title, XLabel, YLabel, X, Y, EqualScales, IntegerX and YFromZero. The
            // path gets equal scales, the year panels whole-number ticks, and shift and area start
            // at zero.
            spec = {letter + "Centroid path", "centroid x (" + unit + ")", "centroid y (" + unit + ")",
                    {}, {}, true, false, false};
            break;
        case TKind::Shift:
            spec = {letter + "Shift from reference year" + note, "year", "shift distance (" + unit + ")",
                    {}, {}, false, true, true};
            break;
        case TKind::Along:
            spec = {letter + "Shift along " + content.Axis + note, "year",
                    "shift along " + content.Axis + " (" + unit + ")", {}, {}, false, true, false};
            break;
        case TKind::Edges:
            spec = {letter + "Range edges along " + content.Axis, "year",
                    "position along " + content.Axis + " (" + unit + ")", {}, {}, false, true, false};
            break;
        case TKind::Area:
            spec = {letter + "Range area (MCP)", "year", "MCP area (" + unit + "\xc2\xb2)", {}, {}, false, true,
                    true};
            break;
        case TKind::Rate:
            spec = {letter + "Shift rate along " + content.Axis, grouped ? "scenario (legend order)" : "models",
                    "shift rate (" + unit + " per decade)", {}, {}, false, true, false};
            break;
        case TKind::Diff:
            spec = {letter + "Shift minus the baseline scenario's" + note, "year", "shift difference (" + unit + ")",
                    {}, {}, false, true, false};
            break;
        }
    }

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
    // FirstYear, LastYear and Mark keys wait in `symbols` with their labels in group 1. The rest
    // go straight to Keys with labels in group 0. Appending `symbols` at the end keeps Keys in the
    // same order as the labels, group after group.
    auto key = [&](TLegendKey::TKind kind, TLineStyle style, std::string label) {
        const bool symbol = kind == TLegendKey::TKind::FirstYear || kind == TLegendKey::TKind::LastYear ||
                            kind == TLegendKey::TKind::Mark;
        (symbol ? symbols : figure.Keys).push_back({kind, std::move(style)});
        figure.Legend.Groups[symbol ? 1 : 0].push_back(std::move(label));
    };
    // Only valid when has(kind) holds; otherwise the index runs past the panels.
    auto panelOf = [&](TKind kind) -> TPanelContent& {
        return figure.Panels[static_cast<std::size_t>(std::find(kinds.begin(), kinds.end(), kind) - kinds.begin())];
    };
    bool rates = false;
    const std::string count = Grouped(models.size());
    // Groups are listed in the order their first model appears, and `members` holds each group's
    // model indices.
    if (grouped) {
        std::vector<std::string> groups;
        std::map<std::string, std::vector<std::size_t>> members;
        for (std::size_t m = 0; m < models.size(); ++m) {
            std::vector<std::size_t>& indices = members[models[m].Group];
            if (indices.empty())
                groups.push_back(models[m].Group);
            indices.push_back(m);
        }
        if (groups.size() > TPlotStyle::kMaxSingleLines)
            throw std::runtime_error("the figure shows at most " + std::to_string(TPlotStyle::kMaxSingleLines) +
                                     " scenarios, the models have " + std::to_string(groups.size()) +
                                     ": choose the scenarios with --label or --study");
        // The baseline is treated apart only when some model belongs to its group.
        const bool withBaseline = members.count(content.BaselineGroup) > 0;
        // The baseline is drawn last, on top; the legend keeps the groups' order.
        std::vector<std::size_t> order(groups.size());
        for (std::size_t g = 0; g < groups.size(); ++g)
            order[g] = g;
        // Moves the baseline group to the end and keeps the others in order: groups A, B
        // (baseline), C are drawn in the order 0, 2, 1. `entries` is indexed by group, so the
        // legend still reads A, B, C.
        std::stable_partition(order.begin(), order.end(),
                              [&](std::size_t g) { return groups[g] != content.BaselineGroup; });
        std::vector<std::optional<std::pair<TLineStyle, std::string>>> entries(groups.size());
        std::map<std::string, std::vector<const TConverted*>> drawnModels;
        TSummaryDrawn summaries;
        bool singles = false;
        std::size_t colour = 0;
        for (const std::size_t g : order) {
            const std::string& group = groups[g];
            std::vector<const TConverted*> withValues;
            for (const std::size_t m : members[group]) {
                const TConverted& model = converted[m];
                // A model counts as having values when any centroid x is finite.
                if (std::any_of(model.X.begin(), model.X.end(), [](double x) { return std::isfinite(x); }))
                    withValues.push_back(&model);
            }
            if (withValues.empty()) {
                figure.Warnings.push_back("scenario \"" + group + "\" has no model with a value: it is left out of the figure");
                continue;
            }
            const bool baseline = withBaseline && group == content.BaselineGroup;
            // The colour advances only for drawn groups that are not the baseline, so the baseline
            // and empty groups take no colour.
            const TLineStyle style = baseline ? TPlotStyle::Baseline() : TPlotStyle::Scenario(colour++, withBaseline);
            // From kMinBandModels models on, the models are drawn faint without end markers under
            // a summary. Below that, they are drawn plainly with end markers.
            const bool summary = withValues.size() >= kMinBandModels;
            const TLineStyle thin = TPlotStyle::ScenarioModel(style, summary);
            singles = true;
            for (const TConverted* model : withValues)
                AddModel(figure.Panels, kinds, *model, thin, summary, !summary);
            if (summary) {
                // The summary rules are: bands and medians need kMinBandModels models, the median
                // is dashed where it has fewer models, and the path needs half the models. The
                // reference year is the first model's.
                const TSummaryDrawn drawn = AddSummary(figure.Panels, kinds, withValues, style,
                                                       {kMinBandModels, true, true}, withValues.front()->ReferenceYear);
                summaries.Bands = summaries.Bands || drawn.Bands;
                summaries.Fewer = summaries.Fewer || drawn.Fewer;
            }
            if (has(TKind::Rate))
                rates = AddRates(panelOf(TKind::Rate), static_cast<double>(g + 1), withValues,
                                 std::vector<TLineStyle>(withValues.size(), TPlotStyle::ScenarioModel(style, false)),
                                 style) ||
                        rates;
            const std::string counted = Grouped(withValues.size()) + (withValues.size() == 1 ? " model" : " models");
            // The label reads, for example, "A (3 models)" or "B (baseline, 1 model)". An unnamed
            // group is shown as "no scenario".
            entries[g] = {style, (group.empty() ? std::string("no scenario") : group) +
                                     (baseline ? " (baseline, " : " (") + counted + ")"};
            drawnModels[group] = std::move(withValues);
        }
        if (has(TKind::Diff)) {
            // The diff needs a drawn baseline group with a non-empty name.
            if (drawnModels.count(content.BaselineGroup) == 0 || content.BaselineGroup.empty())
                throw std::runtime_error("the diff panel needs the models of a baseline scenario "
                                         "(--baseline-scenario)");
            TPanelContent& panel = panelOf(TKind::Diff);
            const std::map<double, double> base = MedianShift(drawnModels[content.BaselineGroup]);
            for (const std::size_t g : order) {
                if (!entries[g] || groups[g] == content.BaselineGroup)
                    continue;
                TPlotLine line{{}, {}, entries[g]->first, false};
                // Each year of the group's median gets the median minus the baseline's median. A
                // year the baseline lacks gets NaN and leaves a gap.
                for (const auto& [year, median] : MedianShift(drawnModels[groups[g]])) {
                    const auto found = base.find(year);
                    line.X.push_back(year);
                    line.Y.push_back(found == base.end() ? std::numeric_limits<double>::quiet_NaN()
                                                         : median - found->second);
                }
                AddLine(panel, std::move(line), false);
            }
            // A zero line across the baseline's years, in the baseline's style.
            if (!base.empty())
                AddLine(panel, {{base.begin()->first, base.rbegin()->first}, {0.0, 0.0}, TPlotStyle::Baseline(), false},
                        false);
        }
        for (const auto& entry : entries)
            if (entry)
                key(TLegendKey::TKind::Line, entry->first, entry->second);
        const TLineStyle grey{TColour::Hex(0x555555), 1.3, {}, 1.0};
        if (summaries.Bands) {
            TLineStyle band = grey;
            // The inner band seen over the outer one has alpha 1 - (1 - outer)(1 - inner). For
            // example, alphas 0.2 and 0.3 give 1 - 0.8 × 0.7 = 0.44.
            band.Alpha = 1.0 - (1.0 - TPlotStyle::kOuterBandAlpha) * (1.0 - TPlotStyle::kInnerBandAlpha);
            key(TLegendKey::TKind::Band, band, "25\xe2\x80\x93" "75 % of a scenario's models");
            band.Alpha = TPlotStyle::kOuterBandAlpha;
            key(TLegendKey::TKind::Band, band, "5\xe2\x80\x93" "95 % of a scenario's models");
        }
        if (summaries.Fewer) {
            TLineStyle dashed = grey;
            dashed.Dash = {2.5, 1.5};
            key(TLegendKey::TKind::Line, dashed, "median of fewer models than at the reference year");
        }
        if (singles) {
            TLineStyle thin = TPlotStyle::ScenarioModel(grey, false);
            key(TLegendKey::TKind::Line, thin, "single models");
        }
    } else if (models.size() <= TPlotStyle::kMaxSingleLines) {
        std::vector<TLineStyle> styles;
        for (std::size_t m = 0; m < models.size(); ++m) {
            styles.push_back(TPlotStyle::Model(m, content.Baseline.has_value()));
            AddModel(figure.Panels, kinds, converted[m], styles.back(), false, true);
            key(TLegendKey::TKind::Line, styles.back(), labels[m]);
        }
        if (has(TKind::Rate)) {
            std::vector<const TConverted*> all;
            for (const TConverted& model : converted)
                all.push_back(&model);
            rates = AddRates(panelOf(TKind::Rate), 1.0, all, styles, TPlotStyle::Median());
        }
    } else {
        // About 3 points per model year are counted. Dividing the budget by the points per model
        // gives the number of faint lines, clamped to 1 to kMaxFaintLines. With 500 models of 30
        // years, points is 45000 and perModel is 90. models.size() exceeds kMaxSingleLines here,
        // so the division never divides by zero.
        std::size_t points = 0;
        for (const TConverted& model : converted)
            points += 3 * model.Years.size();
        const std::size_t perModel = std::max<std::size_t>(1, points / models.size());
        const std::vector<std::size_t> drawn =
            TSeriesSummary::Spread(models.size(), std::clamp<std::size_t>(kFaintPointBudget / perModel, 1, kMaxFaintLines));
        const TLineStyle faint = TPlotStyle::Faint(drawn.size());
        for (const std::size_t m : drawn)
            AddModel(figure.Panels, kinds, converted[m], faint, true, false);

        const TLineStyle median = TPlotStyle::Median();
        std::vector<const TConverted*> all;
        for (const TConverted& model : converted)
            all.push_back(&model);
        // The default rules and a NaN reference year mean no dashed median, so the result is not
        // needed.
        AddSummary(figure.Panels, kinds, all, median, {}, std::numeric_limits<double>::quiet_NaN());
        if (has(TKind::Rate))
            rates = AddRates(panelOf(TKind::Rate), 1.0, all, std::vector<TLineStyle>(all.size(), faint), median);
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
    // One edge key per edge name, styled like the edges in the panels when the counts match.
    if (has(TKind::Edges))
        for (std::size_t k = 0; k < content.EdgeNames.size(); ++k)
            key(TLegendKey::TKind::Line,
                EdgeStyle({TColour::Hex(0x555555), 1.0, {}, 1.0}, k, content.EdgeNames.size()),
                "edge " + content.EdgeNames[k]);
    // In the grouped case a missing baseline already threw above; without groups, a diff panel
    // always throws.
    if (has(TKind::Diff) && !grouped)
        throw std::runtime_error("the diff panel needs the models of a baseline scenario (--baseline-scenario)");
    // With no models at all, an empty rate panel does not throw.
    if (has(TKind::Rate) && !rates && !models.empty())
        throw std::runtime_error("the rate panel needs models with a shift along the axis in at least " +
                                 std::to_string(kMinRateYears) + " years from the reference year on");
    if (content.Baseline) {
        // The baseline is drawn after all models, so it lies on top. It takes no part in
        // summaries, rates or the diff.
        AddModel(figure.Panels, kinds, Convert(*content.Baseline, figure.GridUnits), TPlotStyle::Baseline(), false, true);
        key(TLegendKey::TKind::Line, TPlotStyle::Baseline(), "baseline " + labels.back());
    }
    // The first and last year symbols are keyed only when the path panel holds a finite point.
    if (has(TKind::Path) && !panelOf(TKind::Path).Spec.X.Empty()) {
        const TLineStyle grey{TColour::Hex(0x333333), 0.8, {}, 1.0};
        key(TLegendKey::TKind::FirstYear, grey, "first year");
        key(TLegendKey::TKind::LastYear, grey, "last year");
    }

    // The set gives unique, sorted years. At most three are listed, each truncated to a whole
    // number, and a marker follows when there are more.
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
        for (std::size_t p = 0; p < kinds.size(); ++p) {
            if (!OverYears(kinds[p]))
                continue;
            // Reference marks go on every year panel, and their years widen its x span.
            figure.Panels[p].Marks.assign(references.begin(), references.end());
            for (const double year : references)
                figure.Panels[p].Spec.X.Add(year);
        }
    }
    // Every time panel from the first year of any model to the last.
    TInterval years;
    for (const TPlotSeries& model : models)
        for (const TYear year : model.Years)
            years.Add(year);
    if (content.Baseline)
        for (const TYear year : content.Baseline->Years)
            years.Add(year);
    for (std::size_t p = 0; p < kinds.size(); ++p)
        if (OverYears(kinds[p]) && !years.Empty()) {
            figure.Panels[p].Spec.X.Add(years.Lo);
            figure.Panels[p].Spec.X.Add(years.Hi);
        }

    figure.Keys.insert(figure.Keys.end(), symbols.begin(), symbols.end());

    // The note is added only when some, but not all, of the models lack a resolution.
    if (assumed > 0 && assumed < models.size())
        figure.Legend.Notes.push_back(Grouped(assumed) + " of " + Grouped(models.size()) +
                                      " files give no resolution (1 km per grid unit assumed), so every panel is "
                                      "in grid units.");
    if (models.empty())
        figure.Legend.Notes.push_back("No model to show.");
    return figure;
}

} // namespace quorvel
