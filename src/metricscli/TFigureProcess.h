#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The figure program, quorvel-plot, run as a child process: the figure's
// data go to its standard input, the figure file comes from its standard
// output, warnings and its reason for failing from its standard error.
// Whatever happens to it (out of memory, no threads, a crash) happens in
// its own process and comes back here as a reason.
class TFigureProcess {
public:
    struct TResult {
        std::string Figure;
        // One per line the program wrote to standard error.
        std::vector<std::string> Warnings;
    };

    // quorvel-plot in the folder of the running program, as the build and
    // the installation place it.
    static std::string ProgramPath();

    // Runs `program` on `request`; throws std::runtime_error with a
    // one-line reason when it cannot be started or does not end with
    // status 0 ("quorvel-plot was killed by signal 11 (Segmentation
    // fault) after: LAST LINE IT WROTE").
    static TResult Run(const std::string& program, std::string_view request);
};

} // namespace quorvel
