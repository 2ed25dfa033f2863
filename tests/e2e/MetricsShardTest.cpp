// End-to-end tests of quorvel-metrics' file lists (--files-from) and shards
// (--shard K/N): the tables of all shards, concatenated in order, must be
// byte for byte the table of one run over every file.

#include "TProgramRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
    std::string WriteList(const std::vector<std::string>& files)
    {
        std::string text = "\r\n";
        for (const std::string& file : files)
            text += file + "\r\n\n";
        return Write("list.txt", text);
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

} // namespace
