#pragma once

#include "metrics/TMetricsOptions.h"
#include "model/TYear.h"
#include "summary/TSummaryTable.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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
// Exact quantiles need every value, so every row is kept until the end (8
// bytes a cell). Up to `memoryBytes` they stay in memory and the rows are
// computed in passes of at most kPassBytes of gathered values; beyond, they
// go to a temporary file in $TMPDIR (else /tmp), unlinked as soon as it is
// made, and the passes over it use the room the values had in memory. Each
// pass holds the values of as many groups and years as fit (at least one).
// So memory stays bounded whatever the number of models; the file grows
// with models x years x columns. The bound is generous because writing the
// file is what costs: a busy disk holds back a process that writes tens
// of megabytes, while the values of 2,000 models of 100 years (59 MB)
// fit in memory.
class TStudySummary {
public:
    using TColumns = std::vector<std::span<const double>>;
    // The shares of the quantile columns (_q05, _q50, _q95).
    static constexpr double kShares[] = {0.05, 0.5, 0.95};
    static constexpr std::size_t kMemoryBytes = std::size_t{64} << 20;
    static constexpr std::size_t kPassBytes = std::size_t{4} << 20;

    // `columnNames`: the metric columns after "file" and "year"; every one
    // is summarised.
    // `passBytes`: the values gathered at a time while they are all in memory.
    explicit TStudySummary(std::vector<std::string> columnNames, std::size_t memoryBytes = kMemoryBytes,
                           std::size_t passBytes = kPassBytes);

    // Starts the next model, of group `group`; its rows follow with Add.
    void StartModel(std::string_view group);
    // Rows of the model started last, in rising years, after those given
    // before (std::invalid_argument for a year not above the one before). Throws std::runtime_error when the temporary file cannot be
    // written.
    void Add(std::span<const TYear> years, const TColumns& columns);

    // The rows, groups in the order they first appeared, years ascending.
    // `groupName`, when not empty, heads a text column holding the group.
    TSummaryTable Finish(const std::string& groupName);
    // The same rows formatted and handed to `write` a few kilobytes at a
    // time, never held whole (a long model has a row per year).
    void Write(const std::string& groupName, TMetricsOptions::TFormat format,
               const std::function<void(std::string_view)>& write);

    // Threads that compute the rows at the end (the run's jobs); 1 at first.
    void SetThreads(unsigned threads) { threads_ = std::max(1u, threads); }

    // Whether the values went to a temporary file.
    bool Spilled() const { return spill_ != nullptr; }

    // R's quantile(values, p, type = 7) of `values`, which it reorders;
    // NaN for none.
    static double Quantile(std::span<double> values, double p);
    // The same after a call for a smaller share on the same values, which
    // left the order statistics from `placed` on to search (0 at first).
    static double Quantile(std::span<double> values, double p, std::size_t& placed);
    // The 5, 50 and 95 % quantiles of `values`, which it reorders, as three
    // calls of Quantile give them, found with less searching.
    static void Quantiles(std::span<double> values, std::span<double, 3> out);

private:
    using TKey = std::pair<std::size_t, TYear>; // group, year
    struct TCloseFile {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    // The table's columns, without rows.
    TSummaryTable Columns(const std::string& groupName) const;
    // A group and year of a pass: where its values go among the gathered.
    struct TPassKey {
        TKey Key;
        std::map<TKey, std::size_t>::const_iterator Row;
        std::size_t FirstCell;
        std::size_t Models; // gathered so far
    };
    // The numbers of one row from the values of its `models` models (column
    // after column, a value per model), which it reorders.
    void ComputeRow(double* cells, std::size_t models, TYear year, double* row) const;
    // Calls `row` with each row's group and numbers, in table order.
    void ForEachRow(const std::function<void(const std::string&, const std::vector<double>&)>& row);
    // Puts the values of `keys` (ascending, a stretch of a pass's) in
    // `gathered`, reading only the models' rows in their range. Threads may
    // gather disjoint stretches at once.
    void Gather(std::span<TPassKey> keys, double* gathered);
    void OpenSpill();
    void WriteRecords();
    [[noreturn]] void FileError(const char* what) const;

    std::vector<std::string> columnNames_;
    std::size_t memoryBytes_;
    std::size_t passBytes_;
    unsigned threads_ = 1;
    std::vector<std::string> groups_;
    std::unordered_map<std::string, std::size_t> groupIndex_;
    // Where each model's rows are among the records: a model's years rise,
    // so the rows of a range of years are one stretch of them.
    struct TModelRows {
        std::size_t Group;
        std::size_t FirstRecord;
        std::size_t Rows = 0;
        TYear FirstYear = 0, LastYear = 0;
        bool Consecutive = true; // every year after the first is the one before + 1
    };
    std::vector<TModelRows> models_;
    std::size_t current_ = 0;
    bool started_ = false;
    std::size_t recordCount_ = 0;
    // Rows per group and year, in the order of the summary's rows.
    std::map<TKey, std::size_t> rows_;
    // Records of (group, year, one value per column), all of them, or those
    // not yet written to spill_ (room for memoryBytes_ of them).
    std::vector<double> records_;
    std::unique_ptr<std::FILE, TCloseFile> spill_;
    std::string folder_; // of spill_
};

} // namespace quorvel
