/*
 * Turns one model's metrics rows into a single summary row. The constructor maps the needed
 * columns to indexes and builds the output names. Add folds each block of rows into running state.
 * Values derives the rates, bearing, net shift and area change from that state, and Clear resets
 * the state for the next model. The names_ list and the Values output line up one to one: thirteen
 * fixed entries, then two per quantile found.
 */
#include "summary/TModelSummary.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string_view>

namespace quorvel {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t kMinimumYears = 3;
constexpr double kYearsPerDecade = 10.0;

// Index of the first column called `name`; a missing one aborts construction.
std::size_t Find(const std::vector<std::string>& names, std::string_view name)
{
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end())
        throw std::invalid_argument("the metrics table has no column \"" + std::string(name) + "\"");
    return static_cast<std::size_t>(found - names.begin());
}

} // namespace

TModelSummary::TModelSummary(const std::vector<std::string>& columnNames)
    : referenceColumn_(Find(columnNames, "reference_year")), resolutionColumn_(Find(columnNames, "resolution_km")),
      populationColumn_(Find(columnNames, "total_population")), xColumn_(Find(columnNames, "centroid_x_km")),
      yColumn_(Find(columnNames, "centroid_y_km")), areaColumn_(Find(columnNames, "mcp_area_km2"))
{
    names_ = {"years",
              "reference_year",
              "first_year",
              "last_year",
              "extinct_year",
              "shift_rate_x_km_per_decade",
              "shift_rate_x_km_per_decade_se",
              "shift_rate_y_km_per_decade",
              "shift_rate_y_km_per_decade_se",
              "shift_speed_km_per_decade",
              "shift_bearing_deg",
              "net_shift_km",
              "mcp_area_change_pct"};
    // "q05_shift_x_km" beside "q05_x_grid": the quantile's rate is named
    // "q05_shift_rate_x_km_per_decade".
    constexpr std::string_view shift = "_shift_", km = "_km";
    for (const std::string& name : columnNames) {
        const std::size_t at = name.find(shift);
        // Only names starting with 'q' that contain "_shift_" and end in "_km" are candidates.
        if (name.size() < 2 || name[0] != 'q' || at == std::string::npos || !name.ends_with(km))
            continue;
        const std::string prefix = name.substr(0, at);
        // The axis is the text between "_shift_" and the final "_km": "q05_shift_x_km" (14 chars,
        // "_shift_" at 3) gives length 14 - 3 - 3 - 7 = 1, so axis "x" and prefix "q05", and
        // "q05_x_grid" is looked up.
        const std::string axis = name.substr(at + shift.size(), name.size() - km.size() - at - shift.size());
        const auto grid = std::find(columnNames.begin(), columnNames.end(), prefix + "_" + axis + "_grid");
        if (axis.empty() || grid == columnNames.end())
            continue;
        // Only the grid column is read later; the two names pushed here match the two values
        // Values appends per quantile.
        quantiles_.push_back({static_cast<std::size_t>(grid - columnNames.begin()), {}});
        names_.push_back(prefix + "_shift_rate_" + axis + "_km_per_decade");
        names_.push_back(prefix + "_shift_rate_" + axis + "_km_per_decade_se");
    }
    // The double state members have no default values, so Clear must run before the first Add.
    Clear();
}

void TModelSummary::Clear()
{
    years_ = 0;
    // NaN means "not seen yet"; Add tests firstPopulated_ and extinct_ with isnan.
    referenceYear_ = firstPopulated_ = lastPopulated_ = extinct_ = kNaN;
    slopeX_ = slopeY_ = {};
    for (TQuantile& quantile : quantiles_)
        quantile.Slope = {};
    haveReference_ = haveLast_ = false;
}

void TModelSummary::Add(std::span<const TYear> years, const TColumns& columns)
{
    for (std::size_t i = 0; i < years.size(); ++i) {
        const double year = years[i];
        // Only the model's very first row sets the reference year, even when rows arrive in
        // several blocks, because years_ counts rows across blocks.
        if (years_++ == 0)
            referenceYear_ = columns[referenceColumn_][i];
        // A populated row clears extinct_, and a NaN population counts as unpopulated. For
        // populations 5,0,3,0,0 in years 1 to 5, the result is first 1, last 3 and extinct 4 (the
        // start of the final unpopulated run).
        if (columns[populationColumn_][i] > 0.0) {
            if (std::isnan(firstPopulated_))
                firstPopulated_ = year;
            lastPopulated_ = year;
            extinct_ = kNaN;
        } else if (std::isnan(extinct_)) {
            extinct_ = year;
        }
        // Written as a negation so that a NaN reference year skips every row for rates.
        if (!(year >= referenceYear_))
            continue;
        const double x = columns[xColumn_][i], y = columns[yColumn_][i];
        // last_ follows the latest row with a finite centroid; reference_ is set only by a row
        // exactly in the reference year.
        if (std::isfinite(x) && std::isfinite(y)) {
            slopeX_.Add(year, x);
            slopeY_.Add(year, y);
            haveLast_ = true;
            last_ = {x, y, columns[areaColumn_][i]};
            if (year == referenceYear_) {
                haveReference_ = true;
                reference_ = last_;
            }
        }
        const double resolution = columns[resolutionColumn_][i];
        // Each quantile series takes its own finite cells, whatever the centroid, and grid units
        // times resolution_km give km.
        for (TQuantile& quantile : quantiles_) {
            const double value = columns[quantile.Grid][i];
            if (std::isfinite(value))
                quantile.Slope.Add(year, value * resolution);
        }
    }
}

std::vector<double> TModelSummary::Values() const
{
    std::vector<double> values;
    values.reserve(names_.size());
    // Per-year slopes times 10 give km per decade; with fewer than three points they are NaN.
    const double rateX = slopeX_.Slope(kMinimumYears) * kYearsPerDecade;
    const double rateY = slopeY_.Slope(kMinimumYears) * kYearsPerDecade;
    const double speed = std::hypot(rateX, rateY);
    // Compass bearing: 0 towards larger y, 90 towards larger x; none for a
    // range that does not move.
    double bearing = kNaN;
    if (speed > 0.0) {
        // atan2(x, y) puts 0 at +y and 90 at +x. Rates (1, 0) give 90; (-1, 0) give -90, shifted
        // to 270.
        bearing = std::atan2(rateX, rateY) * 180.0 / std::numbers::pi;
        if (bearing < 0.0)
            bearing += 360.0;
        // A tiny negative angle plus 360 can round to exactly 360, so it is folded to 0.
        if (bearing >= 360.0)
            bearing = 0.0;
    }
    double netShift = kNaN, areaChange = kNaN;
    if (haveReference_ && haveLast_) {
        netShift = std::hypot(last_.X - reference_.X, last_.Y - reference_.Y);
        // Example: a reference area of 200 and a last area of 250 give 25 percent.
        areaChange = (last_.Area - reference_.Area) / reference_.Area * 100.0;
    }
    values = {static_cast<double>(years_),
              referenceYear_,
              firstPopulated_,
              lastPopulated_,
              extinct_,
              rateX,
              slopeX_.StandardError(kMinimumYears) * kYearsPerDecade,
              rateY,
              slopeY_.StandardError(kMinimumYears) * kYearsPerDecade,
              speed,
              bearing,
              netShift,
              areaChange};
    for (const TQuantile& quantile : quantiles_) {
        values.push_back(quantile.Slope.Slope(kMinimumYears) * kYearsPerDecade);
        values.push_back(quantile.Slope.StandardError(kMinimumYears) * kYearsPerDecade);
    }
    return values;
}

} // namespace quorvel
