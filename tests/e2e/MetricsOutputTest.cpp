// End-to-end tests of how quorvel-metrics writes its table and figure: never
// onto an input, replaced only when complete, nothing left behind by a
// failure or a signal, and write errors that say why.

#include "TMetricsRunTest.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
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

// The temporary files in a folder.
std::size_t Temporaries(const std::string& folder)
{
    std::size_t count = 0;
    for (const std::string& name : Listing(folder))
        count += name.find(".tmp-") != std::string::npos ? 1 : 0;
    return count;
}

// Runs quorvel-metrics with `streams[i]` as descriptor i: -1 leaves it
// closed. Every signal at its default action, no core files, and at most
// `fileLimit` bytes a file (ulimit -f). Returns the exit status, or 128 +
// the signal.
int RunWithStreams(const std::vector<std::string>& args, const int (&streams)[3],
                   rlim_t fileLimit = RLIM_INFINITY)
{
    std::vector<char*> argv{const_cast<char*>(QUORVEL_METRICS_BINARY)};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        for (int fd = 0; fd < 3; ++fd) {
            if (streams[fd] < 0)
                close(fd);
            else if (dup2(streams[fd], fd) != fd)
                _exit(120);
        }
        for (int number = 1; number < NSIG; ++number)
            signal(number, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const rlimit noCore{0, 0}, files{fileLimit, fileLimit};
        setrlimit(RLIMIT_CORE, &noCore);
        setrlimit(RLIMIT_FSIZE, &files);
        execv(QUORVEL_METRICS_BINARY, argv.data());
        _exit(121);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(MetricsOutput, ClosedStandardDescriptorsAreNoFiles)
{
    const std::string expected = Run({kExample}).out;
    const std::string table = Path("t.csv"), err = Path("err");
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(null, 0);
    // columns: arguments, the closed descriptor, status, standard error,
    // whether t.csv holds the table
    const struct {
        std::vector<std::string> args;
        int closed;
        int status;
        std::string err;
        bool written;
    } kCases[] = {
        {{"--output", table, kExample}, 1, 0, "", true},
        {{"--output", table, kExample}, 0, 0, "", true},
        {{"--output", table, kExample}, 2, 0, "", true},
        {{"--output", table, "-"},
         0,
         1,
         "quorvel-metrics: -: cannot read MP file \"-\": Bad file descriptor\n"
         "quorvel-metrics: 1 of 1 files failed\n",
         false},
        {{kExample}, 1, 1, "quorvel-metrics: cannot write the table to standard output: Bad file descriptor\n", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " closed " + std::to_string(c.closed));
        Write("t.csv", "old table\n");
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(errFd, 0);
        int streams[3] = {null, null, errFd};
        streams[c.closed] = -1;
        EXPECT_EQ(c.status, RunWithStreams(c.args, streams));
        close(errFd);
        if (c.closed != 2) {
            EXPECT_EQ(c.err, ReadFile(err));
        }
        if (c.written) {
            EXPECT_EQ(expected, ReadFile(table));
        }
        EXPECT_EQ(0u, Temporaries(dir_));
    }
    close(null);
}

TEST_F(MetricsOutput, ClosedPipesAndFileLimitsAreWriteErrors)
{
    const std::string text = ReadFile(kExample);
    const std::string noResolution = MakeModel("nores.mp", 20, 10, 1, "0");
    const std::string expected = Run({"--jobs", "1", noResolution, noResolution}).out;
    const std::string err = Path("err");
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(null, 0);
    auto closedPipe = [] {
        int ends[2];
        EXPECT_EQ(0, pipe2(ends, O_CLOEXEC));
        close(ends[0]);
        return ends[1];
    };
    auto errFile = [&] { return open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); };

    // `... | head -1`: the table cannot be written; no figure, no temporary
    // file is left.
    {
        const int out = closedPipe(), errFd = errFile();
        EXPECT_EQ(1, RunWithStreams({"--plot", Path("f.svg"), kExample, kExample}, {null, out, errFd}));
        close(out);
        close(errFd);
        EXPECT_EQ("quorvel-metrics: cannot write the table to standard output: Broken pipe\n", ReadFile(err));
    }
    // `2>&1 | head -1` with --output: warnings are lost, the table is not.
    {
        const int errPipe = closedPipe();
        EXPECT_EQ(0, RunWithStreams({"--output", Path("t.csv"), "--jobs", "1", noResolution, noResolution},
                                    {null, null, errPipe}));
        close(errPipe);
        EXPECT_EQ(expected, ReadFile(Path("t.csv")));
    }
    // ulimit -f: the old table stays.
    {
        Write("t.csv", "old table\n");
        const int errFd = errFile();
        EXPECT_EQ(1, RunWithStreams({"--output", Path("t.csv"), kExample}, {null, null, errFd}, 4096));
        close(errFd);
        EXPECT_EQ("quorvel-metrics: cannot write the table to \"" + Path("t.csv") + "\": File too large\n",
                  ReadFile(err));
        EXPECT_EQ("old table\n", ReadFile(Path("t.csv")));
    }
    EXPECT_EQ((std::set<std::string>{"t.csv", "err", "nores.mp", "stdout", "stderr"}), Listing(dir_));
    close(null);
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
    sigset_t defaults, none;
    sigfillset(&defaults);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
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
    const rlimit noCore{0, 0};
    ASSERT_EQ(0, setrlimit(RLIMIT_CORE, &noCore)); // SIGQUIT, SIGXCPU
    // A program that dies of SIGPIPE must fail this test, not end it.
    signal(SIGPIPE, SIG_IGN);
    // Every signal that ends a process by default and can be caught; SIGPIPE
    // and SIGXFSZ are ignored, so that writes report them (see above).
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM,
                             SIGPROF, SIGRTMIN, SIGPIPE, SIGXFSZ}) {
        SCOPED_TRACE(signal);
        const bool ignored = signal == SIGPIPE || signal == SIGXFSZ;
        const std::string table = Write("t.csv", "old table\n");
        int input = -1;
        const pid_t pid = StartOnPipe({"--output", table, "--plot", Path("f.svg"), "-"}, input);
        ASSERT_GT(pid, 0);
        // Half the model, then wait for the temporary files to exist.
        ASSERT_EQ(static_cast<ssize_t>(text.size() / 2), write(input, text.data(), text.size() / 2));
        for (int i = 0; i < 1000 && Temporaries(dir_) < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(2u, Temporaries(dir_));
        ASSERT_EQ(0, kill(pid, signal));
        if (ignored) {
            const std::size_t rest = text.size() - text.size() / 2;
            EXPECT_EQ(static_cast<ssize_t>(rest), write(input, text.data() + text.size() / 2, rest));
        }
        close(input);
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        if (ignored) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
            EXPECT_EQ((std::set<std::string>{"t.csv", "f.svg"}), Listing(dir_));
            unlink(Path("f.svg").c_str());
            continue;
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_EQ("old table\n", ReadFile(table));
        EXPECT_EQ((std::set<std::string>{"t.csv"}), Listing(dir_));
    }
}

} // namespace
