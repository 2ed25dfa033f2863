#pragma once

#include "metrics/TMetricsOptions.h"
#include "metrics/TRangeMetrics.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace quorvel {

// The metrics table of many files as numbers rather than text, for bindings
// to other languages: the rows quorvel-metrics writes, before formatting.
//
// Files are analysed options.Jobs at a time on threads of their own, which
// call nothing but the library, so a binding keeps every call into its
// interpreter on the calling thread. Each file's rows are appended to the
// table's columns as soon as the files before it are, so the run holds
// besides the table only the few files in progress (TOrderedParallel).
class TMetricsTable {
public:
    // A file's name and labels are options.Files[Index] and
    // options.Labels[Index], not copied: a run over many files would hold
    // every name twice.
    struct TFile {
        std::size_t Index; // in options.Files
        std::size_t Rows;  // its rows, next in Years and Columns
        // What a reader of its rows should know, one line each, without
        // the file name.
        std::vector<std::string> Warnings;
    };
    struct TFailure {
        std::size_t Index;
        std::string File;
        std::string Reason; // one line
        // "FILE: reason", or the reason alone when it names the file first
        // (the reader's "FILE:LINE: ..." messages), as quorvel-metrics words it.
        std::string Message() const;
    };
    struct TTable {
        // The text columns after "file" (TMetricsOptions::LabelNames); each
        // file's values are in options.Labels.
        std::vector<std::string> LabelNames;
        // The columns after "file" and "year"; Metrics.Columns follow them.
        std::vector<std::string> ColumnNames;
        // The files analysed, in the order given.
        std::vector<TFile> Files;
        // The rows of every file of Files, file after file: the year and,
        // by column, the values (NaN for an empty cell).
        std::vector<TYear> Years;
        std::vector<std::vector<double>> Columns;
        // The files that failed, in the order given; their rows are missing.
        // With options.Strict the run stops at the first: the table then
        // holds only the files before it.
        std::vector<TFailure> Failures;
        // What quorvel-metrics writes on standard error about the files, in
        // its order: each file's failure or warnings, "FILE: text".
        // `files`: the options.Files the table was computed from.
        std::vector<std::string> Messages(const std::vector<std::string>& files) const;
    };

    // Called on the calling thread once at the start and then every few
    // milliseconds while files are read; whatever it throws stops the run
    // (reading threads stop between population blocks) and is rethrown by
    // Compute. For interrupts.
    using TPoll = std::function<void()>;

    // Analyses options.Files with every option that shapes the numbers
    // (start year, resolution, burn-in, threshold, smoothing, edge, axis,
    // compare, jobs; 0 jobs is one per core) and what a study gives each
    // file (labels, start year, baseline, a failure before reading). A file
    // that fails is a TFailure; the baseline of options.Compare that cannot
    // be read throws std::runtime_error "baseline FILE: reason".
    static TTable Compute(const TMetricsOptions& options, const TPoll& poll = {});
};

} // namespace quorvel
