#pragma once

#include "metrics/TMetricsOptions.h"

#include <cstddef>
#include <functional>
#include <string>

namespace quorvel {

// One quorvel-metrics run: loads the files in parallel, computes every
// metric, writes the table in the order the files were given and, when
// asked, the figure.
class TMetricsRun {
public:
    struct TCallbacks {
        // A file that failed, as given on the command line, and why (one line).
        std::function<void(const std::string& file, const std::string& reason)> FileFailed;
        // Something a reader of a file's rows should know (one line), given
        // just before the rows are written.
        std::function<void(const std::string& file, const std::string& warning)> FileWarning;
        // How many files are finished, of how many.
        std::function<void(std::size_t finished, std::size_t total)> Progress;
        // The system refused threads: how many jobs run, of how many wanted, and why.
        std::function<void(unsigned started, unsigned wanted, const std::string& reason)> FewerJobs;
        // The table is committed, with this many files failed; the figure,
        // when asked, comes after it and may still fail.
        std::function<void(std::size_t failures)> TableCommitted;
    };

    // Writes the table to options.Output, or to standard output when that
    // is empty, and returns the number of files that failed; the others are
    // in the table all the same. A file is replaced only by a complete
    // table or figure (TOutputFile); the table is committed before the
    // figure is drawn. Throws std::runtime_error when the run cannot go on
    // (a destination cannot be written, the baseline cannot be read) and
    // when the figure cannot be drawn, the table then being complete.
    static std::size_t Execute(const TMetricsOptions& options, const TCallbacks& callbacks);

    // options.Jobs, or one per core for 0.
    static unsigned EffectiveJobs(unsigned requested);
};

} // namespace quorvel
