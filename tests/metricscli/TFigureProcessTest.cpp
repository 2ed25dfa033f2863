#include "metricscli/TFigureProcess.h"

#include "testlib/TScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using quorvel::TFigureProcess;

namespace {

using FigureProcess = quorvel::testing::TScratchFolderTest;

// A request of some megabytes, more than any pipe holds, so that a program
// that writes before it reads would block a caller that only wrote first.
std::string BigRequest()
{
    std::string request;
    for (int i = 0; request.size() < 3'000'000; ++i)
        request += "line " + std::to_string(i) + "\n";
    return request;
}

TEST_F(FigureProcess, TheFigureAndTheWarningsComeBack)
{
    const std::string request = BigRequest();
    // columns: the program's script, the figure it must give, the warnings
    struct TCase {
        const char* script;
        std::string figure;
        std::vector<std::string> warnings;
    };
    const TCase kCases[] = {
        {"exec cat", request, {}},
        // Writes its figure and a warning before it reads.
        {"head -c 2000000 /dev/zero; echo 'the page is taller' >&2; cat > /dev/null; echo second >&2",
         std::string(2'000'000, '\0'),
         {"the page is taller", "second"}},
        // Reads nothing at all.
        {"printf figure", "figure", {}},
    };
    for (const TCase& c : kCases) {
        const std::string program = Path("plot");
        std::ofstream(program) << "#!/bin/sh\n" << c.script << "\n";
        ASSERT_EQ(0, chmod(program.c_str(), 0755));
        const TFigureProcess::TResult result = TFigureProcess::Run(program, request);
        EXPECT_TRUE(c.figure == result.Figure) << c.script << ": " << result.Figure.size() << " bytes";
        EXPECT_EQ(c.warnings, result.Warnings) << c.script;
    }
}

// Whatever becomes of the program, one line says why there is no figure.
TEST_F(FigureProcess, AFailureIsOneLineOfReason)
{
    const std::string dir = Path("");
    // columns: the program's script (none: no such program), the reason
    struct TCase {
        const char* script;
        std::string reason;
    };
    const TCase kCases[] = {
        {"echo 'Fontconfig: first' >&2; echo 'out of memory' >&2; exit 1", "out of memory"},
        {"head -c 1 > /dev/null; echo 'Fontconfig error: line 20: out of memory' >&2; kill -SEGV $$",
         "quorvel-plot was killed by signal 11 (Segmentation fault) after: Fontconfig error: line 20: out of memory"},
        {"kill -TRAP $$", "quorvel-plot was killed by signal 5 (Trace/breakpoint trap)"},
        {"cat > /dev/null; exit 3", "quorvel-plot ended with status 3"},
        {"cat > /dev/null", "quorvel-plot gave no figure"},
        {nullptr, "cannot run " + Path("plot") + ": No such file or directory"},
    };
    for (const TCase& c : kCases) {
        const std::string program = Path("plot");
        std::remove(program.c_str());
        if (c.script) {
            std::ofstream(program) << "#!/bin/sh\n" << c.script << "\n";
            ASSERT_EQ(0, chmod(program.c_str(), 0755));
        }
        try {
            TFigureProcess::Run(program, BigRequest());
            ADD_FAILURE() << "no error from " << (c.script ? c.script : "a missing program");
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(c.reason, error.what()) << (c.script ? c.script : "a missing program");
        }
    }
}

} // namespace
