#pragma once

#include "model/TYear.h"

#include <cstddef>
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
    // Sets Axis and Bearing from "x" or "y" (any case; no bearing) or a
    // bearing in degrees ("45", "112.5"); throws std::invalid_argument with
    // a one-line reason for anything else, a bearing outside 0 <= b < 360
    // included.
    void SetAxis(std::string_view text);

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
    // A compass bearing in degrees (0 <= b < 360; 0 towards larger y, 90
    // towards larger x) when --axis gives one: the edges and the quantiles
    // then order the patches along the direction (sin b, cos b) instead of
    // along Axis, and the table gets the "along" columns.
    std::optional<double> Bearing;
    // Shares P (0 < P < 1) whose population-weighted quantile along Axis
    // gets columns, in this order.
    std::vector<double> Quantiles{0.05, 0.5, 0.95};
    // Which number of each value line the populations are: the first (the
    // mean over the model's runs, or the only one), the minimum or the
    // maximum (the third and fourth).
    enum class TValue { Mean, Min, Max };
    TValue Value = TValue::Mean;
    // "mean", "min" or "max"; throws std::invalid_argument otherwise.
    static TValue ParseValue(std::string_view text);
    static std::string_view ValueName(TValue value);
    // The reader's word of a value line for `value` (TMPParser::THooks).
    static int ValueWord(TValue value);
    // The baseline model's file; empty for no comparison.
    std::string Compare;

    // What a study gives each file of its own (TStudy); each vector is
    // empty, or holds one entry per file of Files.
    // The calendar year of each file's first population value, instead of
    // StartYear.
    std::vector<TYear> StartYears;
    // The models a file is compared with instead of Compare: one model, or
    // several whose centroids are averaged year by year.
    struct TBaselineModels {
        std::vector<std::string> Files;
        std::vector<TYear> StartYears; // one per file
        friend bool operator==(const TBaselineModels&, const TBaselineModels&) = default;
    };
    std::vector<TBaselineModels> Baselines;
    static constexpr std::size_t kNoBaseline = static_cast<std::size_t>(-1);
    // Per file: its index in Baselines, or kNoBaseline.
    std::vector<std::size_t> FileBaselines;
    // Per file: why it fails before it is read (a path the label template
    // does not match, a replicate given twice, a folder without models);
    // empty for none.
    std::vector<std::string> FileFailures;
    // Stop at the first file that fails (--strict).
    bool Strict = false;
    // File of the failed files and their reasons (file,reason rows); empty
    // for none.
    std::string Failures;

    TYear StartYearOf(std::size_t file) const { return StartYears.empty() ? StartYear : StartYears[file]; }
    std::size_t BaselineOf(std::size_t file) const
    {
        return FileBaselines.empty() ? kNoBaseline : FileBaselines[file];
    }
    // Keeps only files [first, last) of Files and what belongs to each (a
    // shard of the list).
    void KeepFiles(std::size_t first, std::size_t last);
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
    // The figure's panels by name (--panels); empty for the default ones.
    std::vector<std::string> PlotPanels;
    // The scenario the figure draws in black as the others' baseline
    // (--baseline-scenario); empty for none.
    std::string BaselineScenario;
    // Files processed at once; 0 means one per core.
    unsigned Jobs = 0;
    // False for shards after the first (--shard), whose tables continue the
    // first one's.
    bool Header = true;

    friend bool operator==(const TMetricsOptions&, const TMetricsOptions&) = default;
};

} // namespace quorvel
