/*
 * Tests TModelSummary, which finds its input columns by name and takes a model's yearly metrics in
 * one or more Add calls of consecutive rows. It then gives Values in the order of Names. TToyModel
 * builds such a table and feeds it either whole or in blocks. WorkedModel is checked against
 * numbers worked by hand for populated years and extinction, centroid shift rates with standard
 * errors, speed, bearing, net shift, area change and quantile shift rates.
 */
#include "summary/TModelSummary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quorvel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A metrics table of one model with only the columns the summary reads,
// by name, in an order of its own so that nothing rests on positions.
struct TToyModel {
    std::vector<std::string> Names{"total_population", "centroid_y_km", "q50_shift_x_km", "reference_year",
                                   "centroid_x_km",    "mcp_area_km2",  "q50_x_grid",     "resolution_km"};
    std::vector<TYear> Years;
    // There is one vector per name, in the order of Names, and each grows by one value per Row.
    std::vector<std::vector<double>> Columns = std::vector<std::vector<double>>(Names.size());

    void Row(TYear year, double reference, double population, double x, double y, double area, double q50Grid,
             double resolution = 2.0)
    {
        Years.push_back(year);
        for (std::size_t c = 0; c < Names.size(); ++c) {
            const std::string& name = Names[c];
            // Any name not matched here, such as q50_shift_x_km in the list above, gets NaN.
            Columns[c].push_back(name == "total_population" ? population
                                 : name == "centroid_x_km"  ? x
                                 : name == "centroid_y_km"  ? y
                                 : name == "reference_year" ? reference
                                 : name == "mcp_area_km2"   ? area
                                 : name == "q50_x_grid"     ? q50Grid
                                 : name == "resolution_km"  ? resolution
                                                            : kNaN);
        }
    }
    // Rows [begin, end) as the summary takes them.
    TModelSummary::TColumns Spans(std::size_t begin, std::size_t end) const
    {
        TModelSummary::TColumns spans;
        for (const auto& column : Columns)
            spans.push_back(std::span(column).subspan(begin, end - begin));
        return spans;
    }
    std::vector<double> Summary(std::size_t block = 0) const
    {
        TModelSummary summary(Names);
        const std::size_t rows = Years.size();
        // Block 0 means all rows go in one Add; otherwise rows go in blocks of that size with a
        // shorter last block. For example, 6 rows in blocks of 4 are rows 0-3 and then rows 4-5.
        const std::size_t step = block == 0 ? rows : block;
        for (std::size_t begin = 0; begin < rows; begin += step) {
            const std::size_t end = std::min(rows, begin + step);
            summary.Add(std::span(Years).subspan(begin, end - begin), Spans(begin, end));
        }
        return summary.Values();
    }
    double Value(const std::vector<double>& values, const std::string& name) const
    {
        const auto names = TModelSummary(Names).Names();
        const auto at = std::find(names.begin(), names.end(), name);
        EXPECT_NE(names.end(), at) << name;
        // A name missing from Names() is reported by the expectation above, and at() then throws
        // rather than reading past the end.
        return values.at(static_cast<std::size_t>(at - names.begin()));
    }
};

// Reference year 2001; from it x = 0, 1, 3, 4 km and y = 0, -2, -4, -6 km
// until 2004, then no population. By hand, over t - 2002.5 = -1.5 .. 1.5:
// Sxx = 5, Sxy(x) = 7, slope 1.4 km/year, residuals 0.1, -0.3, 0.3, -0.1,
// SSR 0.2, se = sqrt(0.2 / 2 / 5); y falls 2 km a year exactly.
TToyModel WorkedModel()
{
    TToyModel model;
    // year, reference, population, x, y, area, q50 grid (x 2 km = x km)
    model.Row(2000, 2001, 5, 100, 100, 1, 50); // before the reference year: ignored by the rates
    model.Row(2001, 2001, 5, 0, 0, 10, 0);
    model.Row(2002, 2001, 5, 1, -2, 11, 0.5);
    model.Row(2003, 2001, 5, 3, -4, 12, 1.5);
    model.Row(2004, 2001, 5, 4, -6, 15, 2);
    model.Row(2005, 2001, 0, kNaN, kNaN, kNaN, kNaN);
    return model;
}

TEST(TModelSummary, RatesAndChangesByHand)
{
    const TToyModel model = WorkedModel();
    const auto values = model.Summary();
    auto value = [&](const std::string& name) { return model.Value(values, name); };
    // Six rows are counted, and first and last are populated years. 2005 is the first year of the
    // empty run at the end.
    EXPECT_EQ(6, value("years"));
    EXPECT_EQ(2001, value("reference_year"));
    EXPECT_EQ(2000, value("first_year"));
    EXPECT_EQ(2004, value("last_year"));
    EXPECT_EQ(2005, value("extinct_year"));
    // 1.4 km per year times ten years gives 14 per decade.
    EXPECT_NEAR(14.0, value("shift_rate_x_km_per_decade"), 1e-9);
    // The per-year standard error, sqrt(0.02), is scaled to a decade the same way.
    EXPECT_NEAR(10 * std::sqrt(0.02), value("shift_rate_x_km_per_decade_se"), 1e-9);
    EXPECT_NEAR(-20.0, value("shift_rate_y_km_per_decade"), 1e-9);
    EXPECT_NEAR(0.0, value("shift_rate_y_km_per_decade_se"), 1e-6);
    // Speed is the length of the rate vector: sqrt(14 * 14 + 20 * 20) = sqrt(596).
    EXPECT_NEAR(std::sqrt(596.0), value("shift_speed_km_per_decade"), 1e-9);
    // atan2(14, -20): south-east, 180 degrees less atan(14 / 20).
    EXPECT_NEAR(180.0 - std::atan(0.7) * 180.0 / M_PI, value("shift_bearing_deg"), 1e-9);
    // This runs from the reference year's (0, 0) to 2004's (4, -6), giving sqrt(16 + 36); the 2000
    // row at (100, 100) does not count.
    EXPECT_NEAR(std::sqrt(52.0), value("net_shift_km"), 1e-12);
    // Area is 10 km2 in the reference year and 15 in the last populated year.
    EXPECT_NEAR(50.0, value("mcp_area_change_pct"), 1e-12);
    // The quantile in grid units times the 2 km resolution: the x series.
    EXPECT_NEAR(14.0, value("q50_shift_rate_x_km_per_decade"), 1e-9);
    EXPECT_NEAR(10 * std::sqrt(0.02), value("q50_shift_rate_x_km_per_decade_se"), 1e-9);
}

TEST(TModelSummary, BlocksOfAnySizeGiveTheSameBits)
{
    const TToyModel model = WorkedModel();
    const auto whole = model.Summary();
    // Blocks of 4 leave a short last block of 2, so uneven splits are covered too.
    for (std::size_t block : {1, 2, 4}) {
        const auto blocks = model.Summary(block);
        ASSERT_EQ(whole.size(), blocks.size());
        for (std::size_t i = 0; i < whole.size(); ++i)
            EXPECT_TRUE(std::isnan(whole[i]) ? std::isnan(blocks[i]) : whole[i] == blocks[i])
                << "value " << i << " with blocks of " << block;
    }
}

TEST(TModelSummary, FewerThanThreeYearsFromTheReferenceYearLeaveRatesEmpty)
{
    TToyModel model;
    model.Row(2000, 2002, 5, 0, 0, 10, 0);
    model.Row(2001, 2002, 5, 1, 1, 10, 0);
    model.Row(2002, 2002, 5, 2, 2, 10, 1);
    model.Row(2003, 2002, 5, 5, 3, 20, 1);
    // From the reference year on, only 2002 and 2003 have centroids; two years are too few for the
    // rates.
    model.Row(2004, 2002, 5, kNaN, kNaN, 20, kNaN); // population, no centroid
    const auto values = model.Summary();
    for (const char* name : {"shift_rate_x_km_per_decade", "shift_rate_x_km_per_decade_se",
                             "shift_rate_y_km_per_decade", "shift_speed_km_per_decade", "shift_bearing_deg",
                             "q50_shift_rate_x_km_per_decade"})
        EXPECT_TRUE(std::isnan(model.Value(values, name))) << name;
    // The net shift still spans the reference year and 2003.
    EXPECT_NEAR(std::hypot(3.0, 1.0), model.Value(values, "net_shift_km"), 1e-12);
    // Area doubles from 10 km2 in 2002, giving 100%.
    EXPECT_NEAR(100.0, model.Value(values, "mcp_area_change_pct"), 1e-12);
    // Population is still 5 in the last year, so there is no extinction.
    EXPECT_TRUE(std::isnan(model.Value(values, "extinct_year")));
}

TEST(TModelSummary, PopulatedYearsAndExtinction)
{
    struct TCase {
        std::vector<double> populations; // from 2000
        double first, last, extinct;
    };
    // First and last are the first and last populated years. Extinction is the first year of a run
    // of zero population that lasts to the end, which is 2003 in the first case and 2000 when no
    // year has population.
    const TCase cases[] = {
        {{0, 5, 5, 0, 0}, 2001, 2002, 2003},
        {{5, 0, 5}, 2000, 2002, kNaN},  // comes back: not extinct
        {{0, 0}, kNaN, kNaN, 2000},     // never populated
        {{5, 5}, 2000, 2001, kNaN},
    };
    for (const TCase& c : cases) {
        TToyModel model;
        for (std::size_t i = 0; i < c.populations.size(); ++i)
            model.Row(2000 + static_cast<TYear>(i), 2000, c.populations[i], 0, 0, 0, 0);
        const auto values = model.Summary();
        auto same = [](double a, double b) { return std::isnan(a) ? std::isnan(b) : a == b; };
        EXPECT_TRUE(same(c.first, model.Value(values, "first_year"))) << c.populations.size();
        EXPECT_TRUE(same(c.last, model.Value(values, "last_year"))) << c.populations.size();
        EXPECT_TRUE(same(c.extinct, model.Value(values, "extinct_year"))) << c.populations.size();
    }
}

TEST(TModelSummary, BearingIsACompassBearing)
{
    struct TCase {
        double dx, dy; // km per year
        double bearing;
    };
    // Bearing is measured clockwise from north, which is +y: +x is 90, and -x with +y is 315.
    const TCase cases[] = {{0, 1, 0}, {1, 0, 90}, {0, -1, 180}, {-1, 0, 270}, {1, 1, 45}, {-1, 1, 315}, {0, 0, kNaN}};
    for (const TCase& c : cases) {
        TToyModel model;
        // Four years from the reference year are enough for the rates, moving dx and dy each year.
        for (int t = 0; t < 4; ++t)
            model.Row(2000 + t, 2000, 5, c.dx * t, c.dy * t, 1, 0);
        const double bearing = model.Value(model.Summary(), "shift_bearing_deg");
        if (std::isnan(c.bearing))
            EXPECT_TRUE(std::isnan(bearing)) << "a range that does not move has no bearing";
        else
            EXPECT_NEAR(c.bearing, bearing, 1e-9) << c.dx << "," << c.dy;
    }
}

TEST(TModelSummary, QuantileColumnsFoundByName)
{
    const std::vector<std::string> columns{"reference_year", "resolution_km", "total_population", "centroid_x_km",
                                           "centroid_y_km",  "mcp_area_km2",  "q05_along_grid",   "q975_along_grid",
                                           "q05_shift_along_km", "q975_shift_along_km",
                                           "q05_yearly_shift_along_km_per_year"};
    const auto names = TModelSummary(columns).Names();
    // The last four names are the rate and its error for q05 and then for q975, taken from the
    // *_grid columns.
    const std::vector<std::string> tail(names.end() - 4, names.end());
    EXPECT_EQ((std::vector<std::string>{"q05_shift_rate_along_km_per_decade", "q05_shift_rate_along_km_per_decade_se",
                                        "q975_shift_rate_along_km_per_decade",
                                        "q975_shift_rate_along_km_per_decade_se"}),
              tail);
    // A table holding only reference_year lacks the other columns the summary reads, and it is
    // refused.
    EXPECT_THROW(TModelSummary({"reference_year"}), std::invalid_argument);
}

} // namespace
} // namespace quorvel
