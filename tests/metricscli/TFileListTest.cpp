/*
 * Tests TFileList, which reads a list of paths from a stream, parses a shard written as
 * "index/count", and picks the slice of the list that shard covers. Read is checked for how it
 * splits lines and for what it refuses. ShardRange is checked for splitting any total into
 * contiguous ranges that differ in size by at most one and together cover the list once, up to the
 * largest size_t. Select is checked for returning its shard's paths in list order.
 */
#include "metricscli/TFileList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using quorvel::TFileList;
using TShard = quorvel::TFileList::TShard;

namespace {

using Files = std::vector<std::string>;

// Apart from skipping empty lines and removing one CR before the LF, Read keeps every byte of a
// line, so nothing in a path is treated as an option or trimmed.
TEST(TFileList, ReadTakesOnePathPerLine)
{
    // columns: what the list shows, its bytes, the paths read
    const struct {
        const char* what;
        std::string bytes;
        Files files;
    } cases[] = {
        {"empty", "", {}},
        {"last line without line end", "a.mp\nb.mp", {"a.mp", "b.mp"}},
        {"CR LF line ends", "a.mp\r\nb.mp\r\n", {"a.mp", "b.mp"}},
        {"empty lines, also CR LF ones, are skipped", "\n\na.mp\n\r\n\nb.mp\n\n", {"a.mp", "b.mp"}},
        {"spaces, tabs and a lone inner CR are part of the path", " a b.mp \n\tc\rd.mp\n", {" a b.mp ", "\tc\rd.mp"}},
        {"only the last CR goes", "a.mp\r\r\n", {"a.mp\r"}},
        {"a path like an option or standard input stays a path", "--jobs\n-\n", {"--jobs", "-"}},
        {"repeats are kept", "a.mp\na.mp\n", {"a.mp", "a.mp"}},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.bytes);
        EXPECT_EQ(TFileList::Read(in), c.files) << c.what;
    }
}

TEST(TFileList, ReadRefusesWhatIsNoListOfPaths)
{
    // A line of exactly kMaxLine bytes is accepted whether or not a line end follows it. The first
    // two refused cases add one byte to it and are refused either way.
    const std::string longest(TFileList::kMaxLine, 'a');
    std::istringstream fits(longest + "\n" + longest);
    EXPECT_EQ((Files{longest, longest}), TFileList::Read(fits));
    // columns: the list's bytes, the message
    const struct {
        std::string bytes;
        const char* message;
    } cases[] = {
        {"a.mp\n" + longest + "b\n", "line 2 is longer than 4096 bytes, longer than any path"},
        {"a.mp\n" + longest + "b", "line 2 is longer than 4096 bytes, longer than any path"},
        {std::string(100000, '\0'), "line 1 is longer than 4096 bytes, longer than any path"},
        {std::string("a.mp\n\nb\0.mp\n", 12), "line 3 holds a NUL byte, which no path can"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.bytes);
        try {
            TFileList::Read(in);
            ADD_FAILURE() << "no error: " << c.message;
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(c.message, error.what());
        }
    }
}

// Only plain decimal "index/count" with 1 <= index <= count is accepted. A sign, a space, a
// fraction, a second slash, trailing text, a zero count and a count too large for size_t all throw
// invalid_argument.
TEST(TFileList, ShardText)
{
    const struct {
        const char* text;
        std::size_t index, count;
    } good[] = {{"1/1", 1, 1}, {"3/8", 3, 8}, {"8/8", 8, 8}, {"1/100000", 1, 100000}};
    for (const auto& c : good)
        EXPECT_EQ(TShard::Parse(c.text), (TShard{c.index, c.count})) << c.text;
    for (const char* bad : {"", "3", "/", "1/", "/4", "0/4", "5/4", "-1/4", "1/-4", "1/0", "a/4", "1/4x", " 1/4", "1.5/4",
                            "1/4/5", "1/99999999999999999999999"})
        EXPECT_THROW(TShard::Parse(bad), std::invalid_argument) << bad;
}

TEST(TFileList, ShardsAreContiguousNearlyEqualAndCoverTheListOnce)
{
    constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max();
    // Totals and counts at or near the size_t maximum show that shard bounds stay correct at the
    // very edge of the type. A total of 0 shows that every shard may be empty.
    for (const std::size_t total : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{200}, kHuge}) {
        for (const std::size_t count : {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{13}, kHuge / 2}) {
            std::size_t expectedFirst = 0;
            std::size_t smallest = kHuge, largest = 0;
            // Every shard of the small counts; the first and last few of kHuge / 2.
            for (std::size_t k = 1; k <= count; k = (count > 100 && k == 3) ? count - 2 : k + 1) {
                const auto [first, last] = TFileList::ShardRange(total, TShard{k, count});
                // For counts above 100 the loop jumps from shard 3 to shard count - 2, so only the
                // starts of shards 1 to 3 are chained. The last shards still feed expectedFirst,
                // so the final check still sees the list end exactly at total.
                if (count <= 100 || k <= 3) {
                    EXPECT_EQ(first, expectedFirst) << total << " files, shard " << k << "/" << count;
                }
                ASSERT_LE(first, last);
                smallest = std::min(smallest, last - first);
                largest = std::max(largest, last - first);
                expectedFirst = last;
            }
            EXPECT_EQ(expectedFirst, total) << total << " files in " << count << " shards";
            // This holds even when shards outnumber files. For example, 7 files in 8 shards give
            // seven shards of one file and one empty shard.
            EXPECT_LE(largest - smallest, 1u) << total << " files in " << count << " shards";
        }
    }
}

TEST(TFileList, SelectKeepsTheShardInListOrder)
{
    const Files files{"a", "b", "c", "d", "e", "f", "g"};
    // 7 files in 3 shards: positions 0-1, 2-3, 4-6.
    EXPECT_EQ(TFileList::Select(files, {1, 3}), (Files{"a", "b"}));
    EXPECT_EQ(TFileList::Select(files, {2, 3}), (Files{"c", "d"}));
    EXPECT_EQ(TFileList::Select(files, {3, 3}), (Files{"e", "f", "g"}));
    EXPECT_EQ(TFileList::Select(files, {1, 1}), files);
    // With more shards than files the empty shards come first: shard 1 of 8 holds nothing, while
    // shard 8 of 8 holds the last file. The 3-shard split above likewise puts the larger shard
    // last.
    EXPECT_TRUE(TFileList::Select(files, {1, 8}).empty());
    EXPECT_EQ(TFileList::Select(files, {8, 8}), (Files{"g"}));
}

} // namespace
