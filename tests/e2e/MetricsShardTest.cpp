// End-to-end tests of quorvel-metrics' file lists (--files-from) and shards
// (--shard K/N): the tables of all shards, concatenated in order, must be
// byte for byte the table of one run over every file. tools/metrics-shard.sh
// and tools/merge-tables.sh are run here too, without Slurm: the merge must
// refuse every part that is not of the run it is asked to merge.

#include "TProgramRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using quorvel::testing::ReadFile;
using quorvel::testing::TResult;

class MetricsShard : public quorvel::testing::TProgramRunTest {
protected:
    void SetUp() override
    {
        TProgramRunTest::SetUp();
        for (int seed = 1; seed <= 7; ++seed) {
            const std::string name = Path("m" + std::to_string(seed) + ".mp");
            const auto made = Spawn(QUORVEL_MAKEMP_BINARY, {"--patches", "20", "--years", std::to_string(5 + seed),
                                                            "--seed", std::to_string(seed), "--output", name});
            ASSERT_EQ(0, made.status) << made.err;
            files_.push_back(name);
        }
    }

    TResult Run(std::vector<std::string> args, const std::string& stdinPath = "")
    {
        return Spawn(QUORVEL_METRICS_BINARY, args, stdinPath);
    }

    // The list file of the models: CR LF line ends and empty lines, which
    // are skipped, as a list written on another system may have.
    std::string WriteList(const std::vector<std::string>& files, const std::string& name = "list.txt")
    {
        std::string text = "\r\n";
        for (const std::string& file : files)
            text += file + "\r\n\n";
        return Write(name, text);
    }

    // tools/metrics-shard.sh K/N LIST FOLDER OPTIONS, outside Slurm unless
    // `environment` (VAR=value) says otherwise.
    TResult Shard(const std::string& shard, const std::string& list, const std::string& folder,
                  const std::vector<std::string>& options, const std::vector<std::string>& environment = {})
    {
        std::vector<std::string> args{"-u", "SLURM_CPUS_PER_TASK", "-u", "SLURM_ARRAY_TASK_ID",
                                      std::string("QUORVEL_METRICS=") + QUORVEL_METRICS_BINARY};
        args.insert(args.end(), environment.begin(), environment.end());
        args.insert(args.end(), {"bash", QUORVEL_TOOLS "/metrics-shard.sh", shard, list, folder});
        args.insert(args.end(), options.begin(), options.end());
        return Spawn("/usr/bin/env", args);
    }

    // Runs all N shards into `folder`; false (and a failure) if one failed.
    bool ShardAll(int count, const std::string& list, const std::string& folder,
                  const std::vector<std::string>& options)
    {
        for (int k = 1; k <= count; ++k) {
            const TResult part = Shard(std::to_string(k) + "/" + std::to_string(count), list, folder, options);
            EXPECT_EQ(0, part.status) << part.err;
            if (part.status != 0)
                return false;
        }
        return true;
    }

    // tools/merge-tables.sh FOLDER N MERGED LIST OPTIONS
    TResult Merge(const std::string& folder, int count, const std::string& merged, const std::string& list,
                  const std::vector<std::string>& options)
    {
        std::vector<std::string> args{QUORVEL_TOOLS "/merge-tables.sh", folder, std::to_string(count), merged, list};
        args.insert(args.end(), options.begin(), options.end());
        return Spawn("/bin/bash", args);
    }

    // The table of one quorvel-metrics run over `files`.
    std::string OneRun(const std::vector<std::string>& files, const std::vector<std::string>& options)
    {
        std::vector<std::string> args = options;
        args.insert(args.end(), files.begin(), files.end());
        const TResult one = Run(args);
        EXPECT_EQ(0, one.status) << one.err;
        return one.out;
    }

    std::vector<std::string> files_;
};

TEST_F(MetricsShard, ConcatenatedShardsAreTheTableOfOneRun)
{
    const std::string list = WriteList(files_);
    for (const char* format : {"csv", "tsv", "jsonl"}) {
        std::vector<std::string> whole{"--format", format, "--burn-in", "2", "--jobs", "2"};
        whole.insert(whole.end(), files_.begin(), files_.end());
        const TResult one = Run(whole);
        ASSERT_EQ(0, one.status) << one.err;
        ASSERT_FALSE(one.out.empty());
        // More shards than files leaves some empty; they write nothing.
        for (const int count : {1, 3, 7, 10}) {
            std::string joined;
            for (int k = 1; k <= count; ++k) {
                const std::string shard = std::to_string(k) + "/" + std::to_string(count);
                const TResult part = Run({"--format", format, "--burn-in", "2", "--files-from", list, "--shard", shard});
                EXPECT_EQ(0, part.status) << shard << ": " << part.err;
                EXPECT_EQ("", part.err);
                joined += part.out;
            }
            EXPECT_EQ(one.out, joined) << format << " in " << count << " shards";
        }
    }
}

TEST_F(MetricsShard, ListedFilesFollowTheCommandLineOnesAndStandardInputCanHoldTheList)
{
    std::vector<std::string> all{"--jobs", "2"};
    all.insert(all.end(), files_.begin(), files_.end());
    const TResult one = Run(all);
    ASSERT_EQ(0, one.status) << one.err;

    const std::vector<std::string> listed(files_.begin() + 2, files_.end());
    const std::string list = WriteList(listed);
    const TResult mixed = Run({"--jobs", "2", files_[0], files_[1], "--files-from", list});
    EXPECT_EQ(0, mixed.status) << mixed.err;
    EXPECT_EQ(one.out, mixed.out);
    const TResult fromStandardInput = Run({"--jobs", "2", files_[0], files_[1], "--files-from", "-"}, list);
    EXPECT_EQ(0, fromStandardInput.status) << fromStandardInput.err;
    EXPECT_EQ(one.out, fromStandardInput.out);
}

TEST_F(MetricsShard, AFailedFileFailsItsShardOnly)
{
    std::vector<std::string> files = files_;
    files.insert(files.begin() + 4, Write("damaged.mp", "Pop A,0,0\nMigration\nPop. ALL\nx\nx\nPop. 1\n5\n"));
    const std::string list = WriteList(files);
    // 8 files in 3 shards: positions 0-1, 2-4 (the damaged file), 5-7.
    for (const int k : {1, 2, 3}) {
        const TResult part = Run({"--files-from", list, "--shard", std::to_string(k) + "/3"});
        if (k == 2) {
            EXPECT_EQ(1, part.status);
            EXPECT_NE(std::string::npos, part.err.find("quorvel-metrics: " + Path("damaged.mp") + ":7: "));
            EXPECT_NE(std::string::npos, part.err.find("quorvel-metrics: 1 of 3 files failed\n")) << part.err;
        } else {
            EXPECT_EQ(0, part.status) << part.err;
        }
    }
}

TEST_F(MetricsShard, UsageErrors)
{
    const std::string empty = Write("empty.txt", "\n\r\n");
    const std::string list = WriteList(files_);
    const std::string listText = quorvel::testing::ReadFile(list);
    const std::string nul = Write("nul.txt", files_[0] + "\n" + std::string("g.mp\0x\n", 7));
    const std::string longLine = Write("long.txt", files_[0] + "\n" + std::string(5000, 'a') + "\n");
    // columns: arguments, standard input, first line of standard error (status 2)
    const struct {
        std::vector<std::string> args;
        std::string input;
        std::string message;
    } cases[] = {
        {{"--files-from", Path("none.txt")}, "",
         "--files-from: cannot read \"" + Path("none.txt") + "\": No such file or directory"},
        {{"--files-from", empty}, "", "--files-from: the list names no file and no FILE is given"},
        {{"--files-from", "-"}, empty, "--files-from: the list names no file and no FILE is given"},
        {{"--files-from", "-", "-"}, list, "--files-from: the list is read from standard input, so no file can be -"},
        // A list is no binary file: a line is bounded and holds no NUL.
        {{"--files-from", "/dev/zero"}, "",
         "--files-from: \"/dev/zero\", line 1 is longer than 4096 bytes, longer than any path"},
        {{"--files-from", longLine}, "",
         "--files-from: \"" + longLine + "\", line 2 is longer than 4096 bytes, longer than any path"},
        {{"--files-from", "-"}, nul, "--files-from: standard input, line 2 holds a NUL byte, which no path can"},
        // The table must not replace the list it was made from.
        {{"--files-from", list, "--output", list}, "",
         "--output: \"" + list + "\" is the file list of --files-from \"" + list +
             "\": writing it would destroy it"},
        {{"--files-from", "-", "--output", list}, list,
         "--output: \"" + list + "\" is standard input, the file list of --files-from \"-\": writing it would "
         "destroy it"},
        {{"--shard", "2/1", files_[0]}, "", "--shard: K must be at most N in K/N (\"2/1\")"},
        {{"--shard", "0/3", files_[0]}, "", "--shard: must be K/N with whole numbers K and N from 1 (\"0/3\")"},
        {{"--shard", "3", files_[0]}, "", "--shard: must be K/N, the K-th of N shards (\"3\" has no /)"},
        {{"--shard", "1/2"}, "", "FILE is required"},
    };
    for (const auto& c : cases) {
        const TResult result = Run(c.args, c.input);
        EXPECT_EQ(2, result.status) << c.message;
        EXPECT_EQ(c.message + "\nRun with --help for more information.\n", result.err);
        EXPECT_EQ("", result.out);
    }
    EXPECT_EQ(listText, quorvel::testing::ReadFile(list));
}

TEST_F(MetricsShard, ShardScriptsMergeIntoTheTableOfOneRunAndTheUsersJobsWin)
{
    const std::string list = WriteList(files_);
    const std::string folder = Path("parts");
    const std::vector<std::string> options{"--burn-in", "2"};
    // columns: shard, --jobs given by the user, environment; Slurm's count
    // must give way to the user's (quorvel-metrics takes --jobs once).
    const struct {
        std::string shard;
        std::vector<std::string> jobs;
        std::vector<std::string> environment;
    } shards[] = {
        {"1/3", {"--jobs", "1"}, {"SLURM_CPUS_PER_TASK=2"}},
        {"2/3", {}, {"SLURM_CPUS_PER_TASK=2"}},
        {"3/3", {"--jobs=2"}, {}},
    };
    for (const auto& s : shards) {
        std::vector<std::string> args = options;
        args.insert(args.end(), s.jobs.begin(), s.jobs.end());
        const TResult part = Shard(s.shard, list, folder, args, s.environment);
        EXPECT_EQ(0, part.status) << s.shard << ": " << part.err;
        EXPECT_EQ("", part.err);
    }
    // --jobs does not change a table, so the merge takes any.
    const TResult merged = Merge(folder, 3, Path("all.csv"), list, {"--burn-in", "2", "--jobs", "4"});
    EXPECT_EQ(0, merged.status) << merged.err;
    EXPECT_EQ("", merged.err);
    EXPECT_EQ(OneRun(files_, options), ReadFile(Path("all.csv")));
}

TEST_F(MetricsShard, MergeRefusesPartsOfAnotherRunNamingShardAndReason)
{
    const std::vector<std::string> options{"--burn-in", "2"};
    // The same models in another order: another list, which a run may leave
    // in a folder used again.
    const std::vector<std::string> reversed(files_.rbegin(), files_.rend());
    const std::string otherList = WriteList(reversed, "other.txt");
    const auto later = [](const std::string& path) {
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::hours(1));
    };
    // columns: case (its folder, and its list "case.txt"); what happens to
    // the three parts of that list run with `options`; N, list and options
    // given to the merge; the lines of standard error (each the start of
    // the line: a list's SHA-256 ends it), {D} the folder, {L} the case's
    // list, {M} the merged table.
    const struct {
        std::string name;
        std::function<void(const std::string& folder, const std::string& list)> change;
        int count;
        std::string list;
        std::vector<std::string> options;
        std::vector<std::string> err;
    } cases[] = {
        {"missing", [](const std::string& d, const std::string&) { std::filesystem::remove(d + "/part-00002.status"); },
         3, "", options,
         {"merge-tables.sh: shard 2/3 did not finish: no {D}/part-00002.status",
          "merge-tables.sh: 1 of 3 shards cannot be merged; {M} not written"}},
        {"fewer", nullptr, 2, "", options,
         {"merge-tables.sh: shard 1/2: {D}/part-00001 is shard 1/3, not 1/2",
          "merge-tables.sh: shard 2/2: {D}/part-00002 is shard 2/3, not 2/2",
          "merge-tables.sh: the parts in {D} record N = 3, not 2",
          "merge-tables.sh: 2 of 2 shards cannot be merged; {M} not written"}},
        {"more", nullptr, 4, "", options,
         {"merge-tables.sh: shard 1/4: {D}/part-00001 is shard 1/3, not 1/4",
          "merge-tables.sh: shard 2/4: {D}/part-00002 is shard 2/3, not 2/4",
          "merge-tables.sh: shard 3/4: {D}/part-00003 is shard 3/3, not 3/4",
          "merge-tables.sh: shard 4/4 did not finish: no {D}/part-00004.status",
          "merge-tables.sh: the parts in {D} record N = 3, not 4",
          "merge-tables.sh: 4 of 4 shards cannot be merged; {M} not written"}},
        // The folder used again for another list, whose shard 2 never ran.
        {"reused",
         [&](const std::string& d, const std::string&) {
             for (const char* shard : {"1/3", "3/3"})
                 EXPECT_EQ(0, Shard(shard, otherList, d, options).status);
         },
         3, otherList, options,
         {"merge-tables.sh: shard 2/3: {D}/part-00002 was run over another list: \"{L}\" (SHA-256 ",
          "merge-tables.sh: 1 of 3 shards cannot be merged; {M} not written"}},
        {"options", nullptr, 3, "", {"--burn-in", "3"},
         {"merge-tables.sh: shard 1/3: {D}/part-00001 was run with other options: \"--burn-in 2\", not \"--burn-in 3\"",
          "merge-tables.sh: shard 2/3: {D}/part-00002 was run with other options: \"--burn-in 2\", not \"--burn-in 3\"",
          "merge-tables.sh: shard 3/3: {D}/part-00003 was run with other options: \"--burn-in 2\", not \"--burn-in 3\"",
          "merge-tables.sh: 3 of 3 shards cannot be merged; {M} not written"}},
        {"nooptions", nullptr, 3, "", {},
         {"merge-tables.sh: shard 1/3: {D}/part-00001 was run with other options: \"--burn-in 2\", not none",
          "merge-tables.sh: shard 2/3: {D}/part-00002 was run with other options: \"--burn-in 2\", not none",
          "merge-tables.sh: shard 3/3: {D}/part-00003 was run with other options: \"--burn-in 2\", not none",
          "merge-tables.sh: 3 of 3 shards cannot be merged; {M} not written"}},
        // The list written again after the shards ran, as when the models
        // it names were run again.
        {"stale", [&](const std::string&, const std::string& l) { later(l); }, 3, "", options,
         {"merge-tables.sh: shard 1/3: {D}/part-00001 is older than \"{L}\": the list was written after the shard "
          "started, so the files it names may have changed",
          "merge-tables.sh: shard 2/3: {D}/part-00002 is older than \"{L}\": the list was written after the shard "
          "started, so the files it names may have changed",
          "merge-tables.sh: shard 3/3: {D}/part-00003 is older than \"{L}\": the list was written after the shard "
          "started, so the files it names may have changed",
          "merge-tables.sh: 3 of 3 shards cannot be merged; {M} not written"}},
        {"norecord", [](const std::string& d, const std::string&) { std::filesystem::remove(d + "/part-00003.meta"); },
         3, "", options,
         {"merge-tables.sh: shard 3/3: no {D}/part-00003.meta: the part does not say what it ran (written by an "
          "older metrics-shard.sh?)",
          "merge-tables.sh: 1 of 3 shards cannot be merged; {M} not written"}},
    };
    for (const auto& c : cases) {
        const std::string folder = Path(c.name);
        const std::string list = WriteList(files_, c.name + ".txt");
        const std::string merged = folder + ".csv";
        ASSERT_TRUE(ShardAll(3, list, folder, options)) << c.name;
        if (c.change)
            c.change(folder, list);
        const std::string mergeList = c.list.empty() ? list : c.list;
        const TResult result = Merge(folder, c.count, merged, mergeList, c.options);
        EXPECT_EQ(1, result.status) << c.name;
        EXPECT_FALSE(std::filesystem::exists(merged)) << c.name;
        std::vector<std::string> lines;
        std::istringstream err(result.err);
        for (std::string line; std::getline(err, line);)
            lines.push_back(line);
        ASSERT_EQ(c.err.size(), lines.size()) << c.name << ":\n" << result.err;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string expected = c.err[i];
            for (const auto& [key, value] :
                 {std::pair<std::string, std::string>{"{D}", folder}, {"{L}", list}, {"{M}", merged}})
                for (std::size_t at; (at = expected.find(key)) != std::string::npos;)
                    expected.replace(at, key.size(), value);
            EXPECT_EQ(expected, lines[i].substr(0, expected.size())) << c.name;
        }
    }
}

TEST_F(MetricsShard, AShardRunAgainReplacesOnlyItsOwnPart)
{
    const std::vector<std::string> options{"--format", "tsv"};
    const std::string folder = Path("parts");
    ASSERT_TRUE(ShardAll(3, WriteList(files_), folder, options));
    // Another list into the same folder: shard 2 is still the old list's
    // until it is run again.
    const std::vector<std::string> reversed(files_.rbegin(), files_.rend());
    const std::string otherList = WriteList(reversed, "other.txt");
    for (const char* shard : {"1/3", "3/3"})
        ASSERT_EQ(0, Shard(shard, otherList, folder, options).status);
    ASSERT_EQ(1, Merge(folder, 3, Path("all.tsv"), otherList, options).status);
    ASSERT_EQ(0, Shard("2/3", otherList, folder, options).status);
    const TResult merged = Merge(folder, 3, Path("all.tsv"), otherList, options);
    EXPECT_EQ(0, merged.status) << merged.err;
    EXPECT_EQ(OneRun(reversed, options), ReadFile(Path("all.tsv")));
}

} // namespace
