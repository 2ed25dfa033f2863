#pragma once

#include "model/TYear.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Everything one quorvel-metrics run is asked to do, filled from the command
// line. Defaults here are the documented defaults of the options.
struct TMetricsOptions {
    enum class TFormat { Csv, Tsv, Jsonl };

    // How the shift columns are smoothed; Window is unused with None.
    struct TSmoothing {
        enum class TKind { None, MovingAverage, Exponential, Median };
        TKind Kind = TKind::None;
        std::int32_t Window = 0;

        // "sma:W", "exp:W" or "median:W" with an integer W >= 1; throws
        // std::invalid_argument with a one-line reason otherwise.
        static TSmoothing Parse(std::string_view text);
        // The text Parse takes; empty for None.
        std::string ToString() const;
        friend bool operator==(const TSmoothing&, const TSmoothing&) = default;
    };

    // "P1,P2,..." (spaces around a value allowed); throws
    // std::invalid_argument with a one-line reason for a value that is no
    // number or that CheckQuantiles refuses.
    static std::vector<double> ParseQuantiles(std::string_view text);
    // Throws std::invalid_argument for no share at all, a share not above 0
    // and below 1, or one given twice (its columns would share a name).
    static void CheckQuantiles(const std::vector<double>& quantiles);

    std::vector<std::string> Files;
    // Text columns after "file" (--label, --study): their names, and per
    // file of Files its values (empty when there are no label columns).
    std::vector<std::string> LabelNames;
    std::vector<std::vector<std::string>> Labels;
    TYear StartYear = 0;
    // Kilometres per grid unit; unset takes each file's own.
    std::optional<double> Resolution;
    std::int32_t BurnIn = 0;
    // Patch cleaning (CleanPatches) when above 0.
    std::int32_t Threshold = 0;
    TSmoothing Smoothing;
    // Share of the population at each end for the edge centroids, in (0, 1].
    double Edge = 0.1;
    // 'X' or 'Y', as the subpopulation operations take it.
    char Axis = 'X';
    // Shares P (0 < P < 1) whose population-weighted quantile along Axis
    // gets columns, in this order.
    std::vector<double> Quantiles{0.05, 0.5, 0.95};
    // The baseline model's file; empty for no comparison.
    std::string Compare;
    TFormat Format = TFormat::Csv;
    // Table file; empty for standard output.
    std::string Output;
    // The per-model summary (--model-summary) and the per-scenario summary
    // by year (--summary), in Format; empty for none.
    std::string ModelSummary;
    std::string Summary;
    // Figure file: .svg, .pdf or .png; empty for none.
    std::string Plot;
    // The figure's printed size; a height of 0 is as tall as it needs.
    double PlotWidthMm = 174.0;
    double PlotHeightMm = 0.0;
    // Pixels per inch of a PNG figure.
    double PlotDpi = 300.0;
    // Files processed at once; 0 means one per core.
    unsigned Jobs = 0;
    // False for shards after the first (--shard), whose tables continue the
    // first one's.
    bool Header = true;

    friend bool operator==(const TMetricsOptions&, const TMetricsOptions&) = default;
};

} // namespace quorvel
