#pragma once

#include "metrics/TMetricsOptions.h"
#include "model/TCentroids.h"
#include "model/TPatches.h"
#include "model/TYear.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

// Every range metric of one model, one value per year and column. A value
// that does not exist (a year without population, a year before the
// reference year or dropped by smoothing) is NaN; the table writes it empty.
struct TModelMetrics {
    double Resolution = 1.0;
    // True when the km columns rest on the default of 1 km per grid unit:
    // neither a resolution line in the file nor --resolution.
    bool ResolutionAssumed = false;
    std::vector<TYear> Years;
    // Columns[c][i]: column c (see TRangeMetrics::TColumn) of Years[i].
    std::vector<std::vector<double>> Columns;
    // What a reader of the table should know about this model, one line
    // each, without the file name.
    std::vector<std::string> Warnings;
};

// What the comparison columns need of the baseline model.
struct TBaseline {
    TCentroids Centroids{""}; // its weighted centroids
    double Resolution = 1.0;
};

// Computes the metrics table of a model from the library's analyses.
class TRangeMetrics {
public:
    // Column order of the table after "file" and "year": the base columns,
    // then kQuantileKinds columns per quantile of options.Quantiles, then,
    // only with a baseline, the comparison columns, then, only with a
    // bearing (options.Bearing), the along columns: last, so that every
    // other column has the same place in tables along x, y or a bearing.
    enum TColumn : std::size_t {
        ReferenceYear,
        ResolutionKm,
        TotalPopulation,
        OccupiedPatches,
        CentroidXGrid,
        CentroidYGrid,
        CentroidXKm,
        CentroidYKm,
        MeanXGrid,
        MeanYGrid,
        ShiftXKm,
        ShiftYKm,
        ShiftDistanceKm,
        YearlyShiftXKm,
        YearlyShiftYKm,
        YearlyShiftDistanceKm,
        EdgeLowXGrid,
        EdgeLowYGrid,
        EdgeHighXGrid,
        EdgeHighYGrid,
        McpAreaGrid2,
        McpAreaKm2,
        MinXGrid,
        MaxXGrid,
        MinYGrid,
        MaxYGrid,
        MedianXGrid,
        MedianYGrid,
        kBaseColumns
    };
    // The quantile columns, grouped by kind: every quantile's coordinate,
    // then every quantile's shift from the reference year, then every
    // quantile's yearly shift.
    enum TQuantileColumn : std::size_t { QuantileGrid, QuantileShiftKm, QuantileYearlyShiftKm, kQuantileKinds };
    enum TBaselineColumn : std::size_t {
        BaselineDiffXKm,
        BaselineDiffYKm,
        PropInitialShiftXPct,
        PropInitialShiftYPct,
        PropYearlyShiftXPct,
        PropYearlyShiftYPct,
        kBaselineColumns
    };
    // With a bearing: the low and the high edge centroid's position along
    // it (grid units), and the centroid's shifts along it (km, positive
    // towards the bearing), projections of the columns' x and y.
    enum TAlongColumn : std::size_t {
        EdgeLowAlongGrid,
        EdgeHighAlongGrid,
        ShiftAlongKm,
        YearlyShiftAlongKmPerYear,
        kAlongColumns
    };

    // Where the columns of quantile k and the comparison columns are, for a
    // table of `quantileCount` quantiles.
    static std::size_t QuantileColumn(TQuantileColumn kind, std::size_t k, std::size_t quantileCount)
    {
        return kBaseColumns + kind * quantileCount + k;
    }
    static std::size_t BaselineColumn(TBaselineColumn column, std::size_t quantileCount)
    {
        return kBaseColumns + kQuantileKinds * quantileCount + column;
    }
    static std::size_t AlongColumn(TAlongColumn column, std::size_t quantileCount, bool withBaseline)
    {
        return kBaseColumns + kQuantileKinds * quantileCount + (withBaseline ? std::size_t{kBaselineColumns} : 0) + column;
    }

    // The names of the columns after "file" and "year"; the quantile
    // columns take their names from options.Quantiles and options.Axis, or
    // "along" with options.Bearing.
    static std::vector<std::string> ColumnNames(const TMetricsOptions& options, bool withBaseline);
    // "q05" for 0.05, "q50" for 0.5, "q975" for 0.975: the digits after
    // "0." of the shortest decimal form, at least two. Below 1e-6 the
    // shortest scientific form, point as p and minus as m: "q1p5em07" for
    // 1.5e-07. Exact, so distinct shares have distinct names.
    static std::string QuantileName(double share);

    // The patches as the metrics see them: cleaned when the options ask
    // for it, with the resolution of the options when given. Throws
    // std::runtime_error for a model with patches and no population value
    // at all, which the reader gives for a file without population section.
    static std::unique_ptr<TPatches> Prepare(std::unique_ptr<TPatches> patches, const TMetricsOptions& options);

    // The baseline of --compare from its patches as Prepare returns them.
    static TBaseline MakeBaseline(const TPatches& patches);

    // `patches` as Prepare returns them; `baseline` from MakeBaseline, or
    // null. Throws std::runtime_error for a model without years, a burn-in
    // outside the years, a smoothing window longer than a shift series,
    // and a baseline with other years or, without --resolution, another
    // resolution.
    // `checkpoint`, when set, is called every few milliseconds of smoothing;
    // what it throws stops the work (interrupts from R and Python).
    using TCheckpoint = std::function<void()>;
    static TModelMetrics Compute(const TPatches& patches, const TMetricsOptions& options, const TBaseline* baseline,
                                 const TCheckpoint& checkpoint = {});

    // The same rows in blocks of at most `blockYears` years, handed to
    // `consume` in year order with the values Compute gives, so that a long
    // model never holds its whole table: each block is computed from a copy
    // of its years and the few around it that the shifts and the smoothing
    // read. The first block carries the warnings. Throws what Compute
    // throws, before the first block.
    static void ComputeInBlocks(const TPatches& patches, const TMetricsOptions& options, const TBaseline* baseline,
                                std::size_t blockYears, const std::function<void(TModelMetrics&)>& consume,
                                const TCheckpoint& checkpoint = {});
};

} // namespace quorvel
