/*
 * Summarises many models' series year by year for a panel. Across collects the finite values of
 * each year and sorts them, then reads five quantiles through Quantile. Spread chooses which
 * series to draw one by one.
 */
#include "summary/TSeriesSummary.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace quorvel {

TYearQuantiles TSeriesSummary::Across(const std::vector<TSeries>& series)
{
    // Indexing the map creates a year even for a NaN value, so such years appear with NaN
    // quantiles and a count of 0.
    std::map<TYear, std::vector<double>> byYear;
    for (const TSeries& one : series) {
        for (std::size_t i = 0; i < one.Years.size() && i < one.Values.size(); ++i) {
            std::vector<double>& values = byYear[one.Years[i]];
            if (std::isfinite(one.Values[i]))
                values.push_back(one.Values[i]);
        }
    }
    TYearQuantiles result;
    for (auto& [year, values] : byYear) {
        std::sort(values.begin(), values.end());
        result.Years.push_back(year);
        result.Q05.push_back(Quantile(values, 0.05));
        result.Q25.push_back(Quantile(values, 0.25));
        result.Median.push_back(Quantile(values, 0.5));
        result.Q75.push_back(Quantile(values, 0.75));
        result.Q95.push_back(Quantile(values, 0.95));
        result.Count.push_back(values.size());
    }
    return result;
}

double TSeriesSummary::Quantile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return std::numeric_limits<double>::quiet_NaN();
    // Example: with five values and p = 0.95, h = 3.8, giving sorted[3] + 0.8 * (sorted[4] -
    // sorted[3]). The min keeps `above` in range at p = 1.
    const double h = static_cast<double>(sorted.size() - 1) * p;
    const auto below = static_cast<std::size_t>(std::floor(h));
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (h - static_cast<double>(below)) * (sorted[above] - sorted[below]);
}

std::vector<std::size_t> TSeriesSummary::Spread(std::size_t count, std::size_t budget)
{
    const std::size_t drawn = std::min(count, budget);
    std::vector<std::size_t> indices;
    indices.reserve(drawn);
    for (std::size_t j = 0; j < drawn; ++j)
        indices.push_back(j * count / drawn);
    return indices;
}

} // namespace quorvel
