#pragma once

#include "metrics/TMetricsOptions.h"
#include "metrics/TRangeMetrics.h"
#include "mp/TMPParser.h"

#include <memory>
#include <optional>
#include <string>

namespace quorvel {

// The analysis of one input as quorvel-metrics does it, shared by the
// program and the language bindings so that both give the same numbers and
// the same messages.
class TFileAnalysis {
public:
    // Reads and prepares the baseline of options.Compare. Throws
    // std::runtime_error "baseline FILE: reason"; std::bad_alloc passes.
    // `ownMetrics`, when given, receives the baseline's metrics as those of
    // a file of its own (for the figure), or nothing when they cannot be
    // computed: every file then fails against the baseline anyway.
    static std::unique_ptr<TBaseline> LoadBaseline(const TMetricsOptions& options,
                                                   const TMPParser::THooks& hooks = {},
                                                   std::optional<TModelMetrics>* ownMetrics = nullptr);

    // Reads one file with the reader's settings of the options, its first
    // value in `startYear`, and prepares it for TRangeMetrics; throws what
    // the reader and TRangeMetrics::Prepare throw.
    static std::unique_ptr<TPatches> Load(const std::string& file, TYear startYear, const TMetricsOptions& options,
                                          const TMPParser::THooks& hooks = {});

    // File `index` of options.Files as Load reads it, with its own start
    // year (TMetricsOptions::StartYearOf); throws std::runtime_error with
    // the reason when the file failed before it was read
    // (TMetricsOptions::FileFailures).
    static std::unique_ptr<TPatches> LoadFile(std::size_t index, const TMetricsOptions& options,
                                              const TMPParser::THooks& hooks = {});

    // The reason a file failed, as one line of a message.
    static std::string Reason(const std::exception& error);

    // The reader's settings that follow from the options (which number of
    // a value line is the population; whether the file's own resolution
    // matters), on top of `hooks`.
    static TMPParser::THooks ReadingHooks(const TMPParser::THooks& hooks, const TMetricsOptions& options);
};

} // namespace quorvel
