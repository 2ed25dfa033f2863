#pragma once

#include "model/TYear.h"

#include <cstddef>
#include <span>
#include <vector>

namespace quorvel {

// Per year, the quantiles of many models' values.
struct TYearQuantiles {
    std::vector<double> Years;
    std::vector<double> Q05, Q25, Median, Q75, Q95;
    // How many models have a value in that year.
    std::vector<std::size_t> Count;
};

// What a panel shows of many models instead of a line each.
class TSeriesSummary {
public:
    struct TSeries {
        std::span<const TYear> Years;
        std::span<const double> Values; // one per year; NaN: no value
    };

    // Every year of any series, in order, with the quantiles of the values
    // the series have in it; missing values (NaN) are left out, and a year
    // where every series lacks a value has NaN quantiles.
    static TYearQuantiles Across(const std::vector<TSeries>& series);

    // The p-quantile of ascending values by linear interpolation between
    // order statistics (R's default, type 7); NaN for no values.
    static double Quantile(const std::vector<double>& sorted, double p);

    // Which of `count` series to draw one by one when only `budget` of them
    // fit: indices spread evenly over the list, from the first. All of them
    // when they fit.
    static std::vector<std::size_t> Spread(std::size_t count, std::size_t budget);
};

} // namespace quorvel
