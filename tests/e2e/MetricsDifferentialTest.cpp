// Differential test of quorvel-metrics: every column of its table, for the
// bundled example and for models written here with years nobody lives in
// and patches sharing a coordinate, recomputed from the MP text by the
// plainest arithmetic that follows docs/metrics-columns.md, without the
// library, to 1e-9 relative.

#include "TMetricsRunTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using quorvel::testing::GappedModel;
using quorvel::testing::kExample;
using quorvel::testing::ReadFile;
using quorvel::testing::Split;
using quorvel::testing::TTable;
using MetricsDifferential = quorvel::testing::TMetricsRunTest;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kEdge = 0.1; // the default --edge
constexpr int kStartYear = 1990;

// What --axis and --quantiles give a run.
struct TAxis {
    char name;                   // 'x' or 'y'
    std::vector<double> shares;  // --quantiles
    std::vector<std::string> qs; // their names, "q05"
};

struct P {
    double x = kNaN, y = kNaN;
};
using TSeries = std::vector<P>; // by year position; NaN where there is no value

// An MP file read with string splitting: the first "km" line, the patch
// lines "Pop N,x,y,..." before "Migration", and after "Pop. ALL" the year
// lines and one block "Pop. N" per patch, each line starting with a value.
struct TModel {
    double resolution = 1.0;
    std::vector<std::string> names;
    std::vector<P> at;
    std::vector<std::vector<double>> population; // [patch][year]

    static TModel Read(const std::string& path)
    {
        TModel m;
        std::istringstream in(ReadFile(path));
        std::string line;
        bool haveResolution = false;
        while (std::getline(in, line) && line.find("Pop. ALL") == std::string::npos) {
            if (!haveResolution && line.find("km") != std::string::npos) {
                std::istringstream words(line.substr(0, line.find_first_of("km")));
                std::string word, last;
                while (words >> word)
                    last = word;
                m.resolution = std::stod(last);
                haveResolution = true;
            } else if (line.rfind("Pop ", 0) == 0) {
                const auto fields = Split(line, ',');
                m.names.push_back(fields[0]);
                m.at.push_back({std::stod(fields[1]), std::stod(fields[2])});
            }
        }
        std::size_t years = 0;
        while (std::getline(in, line) && line.rfind("Pop.", 0) != 0)
            ++years;
        m.population.assign(m.names.size(), std::vector<double>(years));
        for (std::size_t block = 0; block < m.names.size(); ++block) {
            const std::size_t patch = std::stoul(line.substr(5)) - 1;
            for (std::size_t t = 0; t < years && std::getline(in, line); ++t)
                m.population[patch][t] = std::stod(line);
            std::getline(in, line);
        }
        return m;
    }
    std::size_t Years() const { return population[0].size(); }
};

double Cross(P o, P a, P b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Gift wrapping from the lowest-left point; area by the shoelace formula.
double HullArea(const std::vector<P>& points)
{
    const std::size_t n = points.size();
    if (n < 3)
        return 0.0;
    auto lowerLeft = [](P a, P b) { return a.x < b.x || (a.x == b.x && a.y < b.y); };
    const std::size_t start =
        static_cast<std::size_t>(std::min_element(points.begin(), points.end(), lowerLeft) - points.begin());
    auto distance = [&](std::size_t a, std::size_t b) {
        return std::hypot(points[a].x - points[b].x, points[a].y - points[b].y);
    };
    double twice = 0.0;
    std::size_t p = start;
    for (std::size_t steps = 0; steps <= n; ++steps) {
        std::size_t q = (p + 1) % n;
        for (std::size_t i = 0; i < n; ++i) {
            const double c = Cross(points[p], points[q], points[i]);
            if (c < 0 || (c == 0 && distance(p, i) > distance(p, q)))
                q = i;
        }
        twice += points[p].x * points[q].y - points[q].x * points[p].y;
        p = q;
        if (p == start)
            return std::fabs(twice) / 2.0;
    }
    ADD_FAILURE() << "the gift wrap did not close";
    return kNaN;
}

// The columns that depend on nothing but the model, year by year.
struct TPerYear {
    std::vector<double> total, occupied, area;
    TSeries centroid, mean, low, high, min, max, median;
    std::vector<std::vector<double>> quantiles; // [share][year], along the axis
};

double On(const P& p, char axis)
{
    return axis == 'x' ? p.x : p.y;
}

// The weighted quantile of year t along an axis: sort the occupied patches
// by the coordinate, add up their populations, and take the first
// coordinate, with all patches at it counted, whose share reaches `share`.
double Quantile(const TModel& m, std::size_t t, char axis, double share)
{
    std::vector<std::pair<double, double>> at; // coordinate, population
    for (std::size_t i = 0; i < m.names.size(); ++i)
        if (m.population[i][t] > 0)
            at.emplace_back(On(m.at[i], axis), m.population[i][t]);
    std::sort(at.begin(), at.end());
    double total = 0.0, cumulative = 0.0;
    for (const auto& [c, p] : at)
        total += p;
    for (std::size_t i = 0; i < at.size(); ++i) {
        cumulative += at[i].second;
        if ((i + 1 == at.size() || at[i + 1].first != at[i].first) && cumulative / total >= share)
            return at[i].first;
    }
    return kNaN;
}

// The weighted centroid of the share kEdge of year t's population, walked
// in `order`; the patch that completes the share counts with the part that
// completes it.
P Edge(const TModel& m, const std::vector<std::size_t>& order, std::size_t t, double total)
{
    const double target = total * kEdge;
    double taken = 0.0, sx = 0.0, sy = 0.0;
    for (std::size_t k = 0; k < order.size() && taken < target; ++k) {
        const std::size_t i = order[k];
        const double part = std::min(m.population[i][t], target - taken);
        taken += part;
        sx += part * m.at[i].x;
        sy += part * m.at[i].y;
    }
    return taken == 0.0 ? P{} : P{sx / taken, sy / taken};
}

TPerYear PerYear(const TModel& m, const TAxis& axis)
{
    // Edge order: names in byte order, then a selection sort on the axis
    // that takes a later patch only when its coordinate is strictly smaller.
    std::vector<std::size_t> order(m.names.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return m.names[a] < m.names[b]; });
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        std::size_t smallest = i;
        for (std::size_t j = i + 1; j < order.size(); ++j)
            if (On(m.at[order[j]], axis.name) < On(m.at[order[smallest]], axis.name))
                smallest = j;
        std::swap(order[i], order[smallest]);
    }
    const std::vector<std::size_t> reversed(order.rbegin(), order.rend());

    TPerYear r;
    r.quantiles.resize(axis.shares.size());
    for (std::size_t t = 0; t < m.Years(); ++t) {
        double total = 0.0, sx = 0.0, sy = 0.0, mx = 0.0, my = 0.0;
        std::vector<P> occupied;
        for (std::size_t i = 0; i < m.names.size(); ++i) {
            const double p = m.population[i][t];
            total += p;
            sx += p * m.at[i].x;
            sy += p * m.at[i].y;
            if (p > 0) {
                occupied.push_back(m.at[i]);
                mx += m.at[i].x;
                my += m.at[i].y;
            }
        }
        const double n = static_cast<double>(occupied.size());
        r.total.push_back(total);
        r.occupied.push_back(n);
        r.centroid.push_back(total == 0 ? P{} : P{sx / total, sy / total});
        r.mean.push_back(occupied.empty() ? P{} : P{mx / n, my / n});
        r.low.push_back(Edge(m, order, t, total));
        r.high.push_back(Edge(m, reversed, t, total));
        r.area.push_back(occupied.empty() ? kNaN : HullArea(occupied));
        P low{}, high{};
        for (const P& p : occupied) {
            low = {std::fmin(low.x, p.x), std::fmin(low.y, p.y)};
            high = {std::fmax(high.x, p.x), std::fmax(high.y, p.y)};
        }
        r.min.push_back(low);
        r.max.push_back(high);
        r.median.push_back({Quantile(m, t, 'x', 0.5), Quantile(m, t, 'y', 0.5)});
        for (std::size_t k = 0; k < axis.shares.size(); ++k)
            r.quantiles[k].push_back(Quantile(m, t, axis.name, axis.shares[k]));
    }
    return r;
}

// One coordinate of a series smoothed as docs/metrics-columns.md defines it: a window
// holding a missing value gives a missing value; exp carries its state over
// missing values. The value of a window goes to its middle (the earlier
// middle for an even window).
std::vector<double> Smooth(const std::vector<double>& v, const std::string& kind, std::size_t w)
{
    if (kind.empty())
        return v;
    std::vector<double> out(v.size(), kNaN);
    if (kind == "exp") {
        double state = kNaN;
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (std::isnan(v[i]))
                continue;
            state = std::isnan(state) ? v[i] : state + 2.0 / (static_cast<double>(w) + 1.0) * (v[i] - state);
            out[i] = state;
        }
        return out;
    }
    for (std::size_t i = 0; i + w <= v.size(); ++i) {
        std::vector<double> window(v.begin() + static_cast<std::ptrdiff_t>(i),
                                   v.begin() + static_cast<std::ptrdiff_t>(i + w));
        if (std::any_of(window.begin(), window.end(), [](double x) { return std::isnan(x); }))
            continue;
        std::sort(window.begin(), window.end());
        double sum = 0.0;
        for (const double x : window)
            sum += x;
        out[i + (w - 1) / 2] = kind == "sma" ? sum / static_cast<double>(w) : window[(w - 1) / 2];
    }
    return out;
}

using TColumns = std::map<std::string, std::vector<double>>;

// Puts a series of displacements `d` (defined from position `from` on),
// smoothed and in km, into x, y and distance columns; no y and distance
// columns when their names are empty.
void PutShifts(TColumns& c, const std::string& x, const std::string& y, const std::string& distance,
               const TSeries& d, std::size_t from, const std::string& kind, std::size_t w, double r)
{
    std::vector<double> xs, ys;
    for (std::size_t t = from; t < d.size(); ++t) {
        xs.push_back(d[t].x);
        ys.push_back(d[t].y);
    }
    xs = Smooth(xs, kind, w);
    ys = Smooth(ys, kind, w);
    for (std::size_t k = 0; k < xs.size(); ++k) {
        c[x][from + k] = r * xs[k];
        if (y.empty())
            continue;
        c[y][from + k] = r * ys[k];
        c[distance][from + k] = std::hypot(r * xs[k], r * ys[k]);
    }
}

TColumns Expected(const TModel& m, const TPerYear& e, std::size_t burnIn, const std::string& smoothing,
                  const TAxis& axis, const TPerYear* base)
{
    const std::size_t n = m.Years();
    const double r = m.resolution;
    const std::string kind = smoothing.substr(0, smoothing.find(':'));
    const std::size_t w = smoothing.empty() ? 0 : std::stoul(smoothing.substr(smoothing.find(':') + 1));
    TColumns c;
    auto column = [&](const std::string& name) -> std::vector<double>& {
        auto& v = c[name];
        v.assign(n, kNaN);
        return v;
    };
    for (const char* name : {"reference_year", "resolution_km", "total_population", "occupied_patches",
                             "centroid_x_grid", "centroid_y_grid", "centroid_x_km", "centroid_y_km", "mean_x_grid",
                             "mean_y_grid", "shift_x_km", "shift_y_km", "shift_distance_km",
                             "yearly_shift_x_km_per_year", "yearly_shift_y_km_per_year",
                             "yearly_shift_distance_km_per_year", "edge_low_x_grid", "edge_low_y_grid",
                             "edge_high_x_grid", "edge_high_y_grid", "mcp_area_grid2", "mcp_area_km2", "min_x_grid",
                             "max_x_grid", "min_y_grid", "max_y_grid", "median_x_grid", "median_y_grid"})
        column(name);
    const std::string a(1, axis.name);
    for (const std::string& q : axis.qs)
        for (const std::string& suffix :
             {"_" + a + "_grid", "_shift_" + a + "_km", "_yearly_shift_" + a + "_km_per_year"})
            column(q + suffix);
    TSeries shift(n), yearly(n);
    for (std::size_t t = 0; t < n; ++t) {
        const P& p = e.centroid[t];
        c["reference_year"][t] = kStartYear + static_cast<double>(burnIn);
        c["resolution_km"][t] = r;
        c["total_population"][t] = e.total[t];
        c["occupied_patches"][t] = e.occupied[t];
        c["centroid_x_grid"][t] = p.x;
        c["centroid_y_grid"][t] = p.y;
        c["centroid_x_km"][t] = r * p.x;
        c["centroid_y_km"][t] = r * p.y;
        c["mean_x_grid"][t] = e.mean[t].x;
        c["mean_y_grid"][t] = e.mean[t].y;
        c["edge_low_x_grid"][t] = e.low[t].x;
        c["edge_low_y_grid"][t] = e.low[t].y;
        c["edge_high_x_grid"][t] = e.high[t].x;
        c["edge_high_y_grid"][t] = e.high[t].y;
        c["mcp_area_grid2"][t] = e.area[t];
        c["mcp_area_km2"][t] = e.area[t] * r * r;
        c["min_x_grid"][t] = e.min[t].x;
        c["max_x_grid"][t] = e.max[t].x;
        c["min_y_grid"][t] = e.min[t].y;
        c["max_y_grid"][t] = e.max[t].y;
        c["median_x_grid"][t] = e.median[t].x;
        c["median_y_grid"][t] = e.median[t].y;
        // Later minus earlier.
        shift[t] = {p.x - e.centroid[burnIn].x, p.y - e.centroid[burnIn].y};
        if (t > 0)
            yearly[t] = {p.x - e.centroid[t - 1].x, p.y - e.centroid[t - 1].y};
    }
    PutShifts(c, "shift_x_km", "shift_y_km", "shift_distance_km", shift, burnIn, kind, w, r);
    PutShifts(c, "yearly_shift_x_km_per_year", "yearly_shift_y_km_per_year", "yearly_shift_distance_km_per_year",
              yearly, 1, kind, w, r);
    // A quantile's shifts are made and smoothed as the centroid's.
    for (std::size_t k = 0; k < axis.qs.size(); ++k) {
        const std::vector<double>& v = e.quantiles[k];
        TSeries qShift(n), qYearly(n);
        for (std::size_t t = 0; t < n; ++t) {
            c[axis.qs[k] + "_" + a + "_grid"][t] = v[t];
            qShift[t].x = v[t] - v[burnIn];
            if (t > 0)
                qYearly[t].x = v[t] - v[t - 1];
        }
        PutShifts(c, axis.qs[k] + "_shift_" + a + "_km", "", "", qShift, burnIn, kind, w, r);
        PutShifts(c, axis.qs[k] + "_yearly_shift_" + a + "_km_per_year", "", "", qYearly, 1, kind, w, r);
    }
    if (base == nullptr)
        return c;

    // This model minus the baseline; d(t) against the baseline's centroid
    // in the reference year.
    for (const char* name : {"baseline_diff_x_km", "baseline_diff_y_km", "prop_initial_shift_x_pct",
                             "prop_initial_shift_y_pct", "prop_yearly_shift_x_pct", "prop_yearly_shift_y_pct"})
        column(name);
    const P b0 = base->centroid[burnIn];
    const P d0{e.centroid[burnIn].x - b0.x, e.centroid[burnIn].y - b0.y};
    for (std::size_t t = 0; t < n; ++t) {
        const P& p = e.centroid[t];
        const P& b = base->centroid[t];
        c["baseline_diff_x_km"][t] = r * (p.x - b.x);
        c["baseline_diff_y_km"][t] = r * (p.y - b.y);
        if (t >= burnIn) {
            c["prop_initial_shift_x_pct"][t] = std::fabs(std::fabs(p.x - b0.x) - std::fabs(d0.x)) / std::fabs(d0.x) * 100;
            c["prop_initial_shift_y_pct"][t] = std::fabs(std::fabs(p.y - b0.y) - std::fabs(d0.y)) / std::fabs(d0.y) * 100;
        }
        if (t > 0) {
            c["prop_yearly_shift_x_pct"][t] = yearly[t].x / (p.x - b.x) * 100;
            c["prop_yearly_shift_y_pct"][t] = yearly[t].y / (p.y - b.y) * 100;
        }
    }
    return c;
}

// Empty matches NaN, infinities match exactly, numbers to 1e-9 relative.
::testing::AssertionResult Agrees(double expected, const std::string& cell)
{
    const double actual = quorvel::testing::Number(cell);
    const bool ok = std::isnan(expected)      ? cell.empty()
                    : std::isinf(expected)    ? actual == expected
                    : !std::isnan(actual) && std::fabs(actual - expected) <= 1e-9 * std::fabs(expected) + 1e-12;
    if (ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected " << expected << ", table \"" << cell << "\"";
}

TEST_F(MetricsDifferential, EveryColumnRecomputedFromTheMPText)
{
    // Years 10 to 12 without population; one model without resolution line.
    const std::string gapped = Write("gapped.mp", GappedModel(70, 40, 10, 12, 2.5, 7));
    const std::string plain = Write("plain.mp", GappedModel(45, 40, 10, 12, 0, 11));
    // The default --axis and --quantiles, and another of each.
    const TAxis kAxes[] = {{'x', {0.05, 0.5, 0.95}, {"q05", "q50", "q95"}},
                           {'y', {0.01, 0.5, 0.975}, {"q01", "q50", "q975"}}};
    std::map<std::string, TModel> models;
    std::map<std::pair<std::string, char>, TPerYear> perYear;
    for (const std::string& file : {kExample, gapped, plain}) {
        models[file] = TModel::Read(file);
        for (const TAxis& axis : kAxes)
            perYear[{file, axis.name}] = PerYear(models[file], axis);
        ASSERT_EQ(40u, models[file].Years()) << file;
    }
    ASSERT_EQ(300u, models[kExample].names.size());
    ASSERT_EQ(2.5, models[kExample].resolution);
    ASSERT_EQ(1.0, models[plain].resolution);

    for (const std::string baseline : {"", "gapped"}) {
        for (const std::size_t burnIn : {0u, 3u}) {
            for (const std::string smoothing : {"", "sma:3", "sma:4", "exp:3", "median:3", "median:4"}) {
                SCOPED_TRACE("baseline " + baseline + ", burn-in " + std::to_string(burnIn) + ", " + smoothing);
                std::vector<std::string> args{"--start-year", std::to_string(kStartYear), "--burn-in",
                                              std::to_string(burnIn)};
                const TAxis& axis = kAxes[burnIn == 0 ? 0 : 1];
                if (burnIn != 0)
                    args.insert(args.end(), {"--axis", "y", "--quantiles", "0.01,0.5,0.975"});
                if (!smoothing.empty())
                    args.insert(args.end(), {"--smooth", smoothing});
                if (!baseline.empty())
                    args.insert(args.end(), {"--compare", gapped});
                std::vector<std::string> files{kExample, gapped};
                if (baseline.empty())
                    files.push_back(plain);
                args.insert(args.end(), files.begin(), files.end());
                const auto run = Run(args);
                ASSERT_EQ(0, run.status) << run.err;
                const TTable table = TTable::Parse(run.out);
                ASSERT_EQ(40 * files.size(), table.rows.size());
                for (std::size_t f = 0; f < files.size(); ++f) {
                    const TColumns expected =
                        Expected(models[files[f]], perYear[{files[f], axis.name}], burnIn, smoothing, axis,
                                 baseline.empty() ? nullptr : &perYear[{gapped, axis.name}]);
                    ASSERT_EQ(expected.size() + 2, table.header.size());
                    for (std::size_t t = 0; t < 40; ++t) {
                        const std::size_t row = 40 * f + t;
                        EXPECT_EQ(files[f], table.Cell(row, "file"));
                        EXPECT_EQ(std::to_string(kStartYear + static_cast<int>(t)), table.Cell(row, "year"));
                        for (const auto& [name, values] : expected) {
                            EXPECT_TRUE(Agrees(values[t], table.Cell(row, name)))
                                << files[f] << " " << table.Cell(row, "year") << " " << name;
                        }
                    }
                }
            }
        }
    }
}

} // namespace

namespace {

// A model longer than the program measures in one piece goes out in blocks;
// years without population straddle the first block's end (about 28,000
// years with the default columns), and the smoothing windows reach over it.
TEST_F(MetricsDifferential, ALongModelInBlocksAgreesYearByYear)
{
    constexpr int kYears = 60000;
    const std::string path = Write("long.mp", GappedModel(3, kYears, 28330, 28350, 2.5, 5));
    const TAxis axis{'x', {0.05, 0.5, 0.95}, {"q05", "q50", "q95"}};
    const TModel model = TModel::Read(path);
    const TPerYear perYear = PerYear(model, axis);
    for (const std::string smoothing : {"sma:4", "exp:3"}) {
        SCOPED_TRACE(smoothing);
        const auto run = Run({"--start-year", std::to_string(kStartYear), "--burn-in", "3", "--smooth", smoothing,
                              path});
        ASSERT_EQ(0, run.status) << run.err;
        const TTable table = TTable::Parse(run.out);
        ASSERT_EQ(static_cast<std::size_t>(kYears), table.rows.size());
        const TColumns expected = Expected(model, perYear, 3, smoothing, axis, nullptr);
        std::size_t disagreements = 0;
        for (std::size_t t = 0; t < kYears && disagreements < 20; ++t)
            for (const auto& [name, values] : expected) {
                const auto agrees = Agrees(values[t], table.Cell(t, name));
                if (!agrees) {
                    ++disagreements;
                    ADD_FAILURE() << table.Cell(t, "year") << " " << name << ": " << agrees.message();
                }
            }
    }
}

} // namespace
