#pragma once

#include "model/TYear.h"
#include "summary/TSummaryTable.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

// Both summaries of a whole metrics table, as the language bindings hold it
// (one vector per column), with the same numbers as quorvel-metrics gives
// while it writes the table: the same classes see the same rows in the same
// order.
class TTableSummaries {
public:
    struct TInput {
        // The text columns after "file" (labels such as scenario).
        std::vector<std::string> LabelNames;
        // Per row: the file, each label (Labels[k][row]) and the year.
        std::vector<std::string> Files;
        std::vector<std::vector<std::string>> Labels;
        std::vector<TYear> Years;
        // The metric columns after "year", each as long as Years.
        std::vector<std::string> ColumnNames;
        std::vector<std::span<const double>> Columns;
    };

    // One row per model. A model is a run of rows with the same file and
    // labels and rising years: a file given twice is two models.
    static TSummaryTable ModelSummaries(const TInput& input);
    // One row per scenario and year (all models one group without a
    // "scenario" label).
    static TSummaryTable StudySummary(const TInput& input);

    // The text columns of the per-model summary: "file", then the labels.
    static std::vector<std::string> ModelTextNames(const std::vector<std::string>& labelNames);
    // The label that groups models for the scenario summary: "scenario".
    static std::optional<std::size_t> GroupLabel(const std::vector<std::string>& labelNames);
    static constexpr const char* kGroupLabel = "scenario";
};

} // namespace quorvel
