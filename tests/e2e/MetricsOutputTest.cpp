// End-to-end tests of how quorvel-metrics writes its table and figure: never
// onto an input, replaced only when complete, nothing left behind by a
// failure or a signal, and write errors that say why.

#include "TMetricsRunTest.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using quorvel::testing::kExample;
using quorvel::testing::ReadFile;
using MetricsOutput = quorvel::testing::TMetricsRunTest;

const std::string kUsageTail = "\nRun with --help for more information.\n";

// The names in a folder.
std::set<std::string> Listing(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.insert(entry->d_name);
        closedir(dir);
    }
    return names;
}

mode_t Mode(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(0, lstat(path.c_str(), &status)) << path;
    return status.st_mode;
}

TEST_F(MetricsOutput, AnOutputNamingAnInputIsAUsageError)
{
    const std::string text = ReadFile(kExample);
    const std::string model = Write("m.mp", text), base = Write("base.mp", text), svgModel = Write("m.svg", text);
    const std::string gz = WriteGzip("m.mp.gz", text);
    ASSERT_EQ(0, link(model.c_str(), Path("hard.mp").c_str()));
    auto isInput = [&](const std::string& output, const std::string& input) {
        return "\"" + output + "\" is the input file \"" + input + "\": writing it would destroy it" + kUsageTail;
    };
    // columns: arguments, standard input, standard error
    const struct {
        std::vector<std::string> args;
        std::string input;
        std::string err;
    } kCases[] = {
        {{"--output", model, model}, "", "--output: " + isInput(model, model)},
        {{"--output", dir_ + "/./m.mp", model}, "", "--output: " + isInput(dir_ + "/./m.mp", model)},
        {{"--output", Path("hard.mp"), model}, "", "--output: " + isInput(Path("hard.mp"), model)},
        {{"--plot", svgModel, svgModel}, "", "--plot: " + isInput(svgModel, svgModel)},
        {{"--output", base, "--compare", base, model},
         "",
         "--output: \"" + base + "\" is the baseline \"" + base + "\": writing it would destroy it" + kUsageTail},
        {{"--output", model, "-"},
         model,
         "--output: \"" + model + "\" is standard input, the input file \"-\": writing it would destroy it" +
             kUsageTail},
        {{"--output", Path("t.svg"), "--plot", Path("t.svg"), model},
         "",
         "--plot: \"" + Path("t.svg") + "\" is the file of --output \"" + Path("t.svg") +
             "\": the figure would replace the table" + kUsageTail},
        // An input given after --plot or --output by mistake is no input.
        {{"--plot", gz, model},
         "",
         "--plot: \"" + gz + "\" does not end in .pdf, .svg or .png; the figure is written only to such files" +
             kUsageTail},
        {{"--output", gz, model},
         "",
         "--output: \"" + gz + "\" ends in .gz like a model file; the table is not written to .mp or .gz files" +
             kUsageTail},
    };
    const std::set<std::string> before = Listing(dir_);
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto result = Run(c.args, c.input);
        EXPECT_EQ(2, result.status);
        EXPECT_EQ(c.err, result.err);
        EXPECT_EQ("", result.out);
        for (const std::string& file : {model, base, svgModel})
            EXPECT_EQ(text, ReadFile(file)) << file;
    }
    std::set<std::string> after = Listing(dir_);
    after.erase("stdout");
    after.erase("stderr");
    EXPECT_EQ(before, after);
}

TEST_F(MetricsOutput, FilesAreReplacedOnlyByCompleteResults)
{
    const std::string table = Write("t.csv", "old table\n"), figure = Write("f.svg", "old figure\n");
    ASSERT_EQ(0, chmod(table.c_str(), 0640));
    // A run that cannot go on leaves both as they were, and no temporary
    // file.
    const auto failed = Run({"--output", table, "--plot", figure, "--compare", Path("missing.mp"), kExample});
    EXPECT_EQ(1, failed.status);
    EXPECT_EQ(0u, failed.err.find("quorvel-metrics: baseline " + Path("missing.mp") + ": cannot open"));
    EXPECT_EQ("old table\n", ReadFile(table));
    EXPECT_EQ("old figure\n", ReadFile(figure));
    EXPECT_EQ((std::set<std::string>{"t.csv", "f.svg", "stdout", "stderr"}), Listing(dir_));

    // Destinations are checked before any file is read: no line about the
    // missing input.
    for (const auto& [option, what] : {std::pair{"--output", "the table"}, {"--plot", "the figure"}}) {
        const std::string target = Path(std::string("no-folder/x.") + (option[2] == 'o' ? "csv" : "svg"));
        const auto result = Run({option, target, Path("missing.mp")});
        EXPECT_EQ(1, result.status);
        EXPECT_EQ("quorvel-metrics: cannot write " + std::string(what) + " to \"" + target +
                      "\": No such file or directory\n",
                  result.err);
    }

    // A complete run replaces them; the table keeps its mode, a new file
    // gets 0666 less the umask, and a symbolic link stays a link.
    const auto expected = Run({kExample});
    ASSERT_EQ(0, symlink("t.csv", Path("link.csv").c_str()));
    const auto done = Run({"--output", Path("link.csv"), "--plot", Path("new.svg"), kExample});
    ASSERT_EQ(0, done.status) << done.err;
    EXPECT_EQ(expected.out, ReadFile(table));
    EXPECT_TRUE(S_ISLNK(Mode(Path("link.csv"))));
    EXPECT_EQ(0640u, Mode(table) & 07777);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(0666u & ~mask, Mode(Path("new.svg")) & 07777);
    EXPECT_NE(std::string::npos, ReadFile(Path("new.svg")).find("</svg>"));
    EXPECT_EQ((std::set<std::string>{"t.csv", "f.svg", "link.csv", "new.svg", "stdout", "stderr"}), Listing(dir_));
}

TEST_F(MetricsOutput, WriteErrorsNameTheReason)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    const auto table = Run({"--output", "/dev/full", kExample});
    EXPECT_EQ(1, table.status);
    EXPECT_EQ("quorvel-metrics: cannot write the table to \"/dev/full\": No space left on device\n", table.err);
    const auto figure = Run({"--plot", "/dev/full", kExample});
    EXPECT_EQ(1, figure.status);
    EXPECT_EQ("quorvel-metrics: cannot write the figure to \"/dev/full\": No space left on device\n", figure.err);
    const auto out = Spawn(QUORVEL_METRICS_BINARY, {kExample}, "", "/dev/full");
    EXPECT_EQ(1, out.status);
    EXPECT_EQ("quorvel-metrics: cannot write the table to standard output: No space left on device\n", out.err);
}

// Starts quorvel-metrics reading standard input from a pipe the test holds
// open, so that the run waits in the middle of its input.
pid_t StartOnPipe(const std::vector<std::string>& args, int& pipeWriteEnd)
{
    int ends[2];
    if (pipe(ends) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
    posix_spawn_file_actions_addclose(&actions, ends[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Signals at their default action, whatever the test runner ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv{const_cast<char*>(QUORVEL_METRICS_BINARY)};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, QUORVEL_METRICS_BINARY, &actions, &attributes, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(ends[0]);
    pipeWriteEnd = ends[1];
    return pid;
}

TEST_F(MetricsOutput, ASignalLeavesThePreviousFilesAndNoTemporaryOne)
{
    const std::string text = ReadFile(kExample);
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const std::string table = Write("t.csv", "old table\n");
        int input = -1;
        const pid_t pid = StartOnPipe({"--output", table, "--plot", Path("f.svg"), "-"}, input);
        ASSERT_GT(pid, 0);
        // Half the model, then wait for the temporary files to exist.
        ASSERT_EQ(static_cast<ssize_t>(text.size() / 2), write(input, text.data(), text.size() / 2));
        auto temporaries = [&] {
            std::size_t count = 0;
            for (const std::string& name : Listing(dir_))
                count += name.find(".tmp-") != std::string::npos ? 1 : 0;
            return count;
        };
        for (int i = 0; i < 1000 && temporaries() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(2u, temporaries());
        ASSERT_EQ(0, kill(pid, signal));
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        close(input);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_EQ("old table\n", ReadFile(table));
        EXPECT_EQ((std::set<std::string>{"t.csv"}), Listing(dir_));
    }
}

} // namespace
