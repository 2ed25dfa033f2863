#pragma once

#include "model/TYear.h"
#include "summary/TStreamingSlope.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

// One row per model: how far and how fast its range moved, from the rows of
// its metrics table. The rows may come in blocks (a long model), in year
// order; every value is accumulated row by row, so blocks of any size give
// the same numbers as the whole table.
//
// Rates are ordinary least squares slopes over the years from the reference
// year on in which the series has a value (the centroid: both centroid_*_km
// cells; a quantile: its *_grid cell, times resolution_km), in km per
// decade (slope per year times 10), with their standard errors; fewer than
// three such years leave them empty.
class TModelSummary {
public:
    // The table's columns, one span per column of the names given to the
    // constructor, each as long as the block's years.
    using TColumns = std::vector<std::span<const double>>;

    // `columnNames`: the metrics table's columns after "file" and "year".
    // Quantile columns are found by name: every "NAME_shift_AXIS_km" with a
    // "NAME_AXIS_grid" beside it. Throws std::invalid_argument when a
    // column the summary needs is missing.
    explicit TModelSummary(const std::vector<std::string>& columnNames);

    // The names of Values(), in order.
    const std::vector<std::string>& Names() const { return names_; }

    // Rows of the model, in year order, after those given before.
    void Add(std::span<const TYear> years, const TColumns& columns);
    // The summary of the rows given so far (NaN for an empty cell).
    std::vector<double> Values() const;
    // Forgets the rows: ready for the next model, the columns kept.
    void Clear();

private:
    struct TQuantile {
        std::size_t Grid;
        TStreamingSlope Slope;
    };
    struct TPoint {
        double X, Y, Area;
    };

    std::vector<std::string> names_;
    std::size_t referenceColumn_, resolutionColumn_, populationColumn_, xColumn_, yColumn_, areaColumn_;
    std::vector<TQuantile> quantiles_;

    std::size_t years_ = 0;
    double referenceYear_;
    double firstPopulated_, lastPopulated_, extinct_;
    TStreamingSlope slopeX_, slopeY_;
    bool haveReference_ = false;
    TPoint reference_{};
    bool haveLast_ = false;
    TPoint last_{};
};

} // namespace quorvel
