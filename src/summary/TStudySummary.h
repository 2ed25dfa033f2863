#pragma once

#include "model/TYear.h"
#include "summary/TSummaryTable.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvel {

// One row per group of models (a scenario) and year: how many models have
// the year, and for every metric column its mean, standard deviation (n - 1)
// and the 5, 50 and 95 % quantiles by R's default rule (type 7: linear
// between the order statistics at 1 + (n - 1) p).
//
// A model counts in a year's n_models when it has a row for that year; each
// metric's statistics are over the models whose cell is not empty (NaN) in
// that row, so an empty cell neither counts as zero nor drops the model from
// the other columns. No value gives empty cells; one value a mean and
// quantiles equal to it and an empty standard deviation. Infinite values
// take part as R's mean, sd and quantile take them.
//
// Exact quantiles need every value: the rows are kept, 8 bytes per metric
// cell and 4 per row, until Finish. Memory grows with the rows of all
// models (models x years) times the metric columns, as the numeric table
// itself would.
class TStudySummary {
public:
    using TColumns = std::vector<std::span<const double>>;

    // `columnNames`: the metric columns after "file" and "year"; every one
    // is summarised.
    explicit TStudySummary(std::vector<std::string> columnNames);

    // Starts the next model, of group `group`; its rows follow with Add.
    void StartModel(std::string_view group);
    // Rows of the model started last, in any order of years (one row per
    // year), after those given before.
    void Add(std::span<const TYear> years, const TColumns& columns);

    // The rows, groups in the order they first appeared, years ascending.
    // `groupName`, when not empty, heads a text column holding the group.
    TSummaryTable Finish(const std::string& groupName) const;
    // The same rows formatted and handed to `write` a few kilobytes at a
    // time, never held whole (a long model has a row per year).
    void Write(const std::string& groupName, TMetricsOptions::TFormat format,
               const std::function<void(std::string_view)>& write) const;

    // What the kept values take, in bytes.
    std::size_t MemoryBytes() const;

    // R's quantile(values, p, type = 7) of `values`, which it reorders;
    // NaN for none.
    static double Quantile(std::span<double> values, double p);

private:
    // The table's columns, without rows.
    TSummaryTable Columns(const std::string& groupName) const;
    // Calls `row` with each row's group and numbers, in table order.
    void ForEachRow(const std::function<void(const std::string&, const std::vector<double>&)>& row) const;

    struct TGroup {
        std::string Name;
        std::vector<TYear> Years;
        // Row after row, one value per column.
        std::vector<double> Cells;
    };

    std::vector<std::string> columnNames_;
    std::vector<TGroup> groups_;
    std::unordered_map<std::string, std::size_t> groupIndex_;
    TGroup* current_ = nullptr;
};

} // namespace quorvel
