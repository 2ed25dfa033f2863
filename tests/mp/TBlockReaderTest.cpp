#include "mp/TBlockReader.h"

#include "mp/TFileSource.h"
#include "mp/TTextToNumber.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using quorvel::TBlockReader;
using quorvel::TLineReader;

namespace {

std::string RandomLines(std::mt19937& random)
{
    static const char* const kLines[] = {"12.5 1 2 3", "7", "", "   ", " 8 9", "Pop. 3", "-0.25\r", "1e3 x", "ab", "0x10"};
    std::string text;
    const int count = std::uniform_int_distribution<int>(0, 400)(random);
    for (int i = 0; i < count; ++i) {
        text += kLines[std::uniform_int_distribution<std::size_t>(0, std::size(kLines) - 1)(random)];
        text += '\n';
    }
    if (random() % 2)
        text += "42 last";
    return text;
}

} // namespace

// Whether the worker thread runs (input left to read) or not, the lines and
// their values come out in file order, continuing the line numbers.
TEST(TBlockReader, LinesAndValuesInFileOrder)
{
    std::mt19937 random(17);
    for (int round = 0; round < 300; ++round) {
        auto text = std::make_shared<const std::string>("head\n" + RandomLines(random));
        TLineReader lines(TLineReader::MemorySource(*text, std::uniform_int_distribution<std::size_t>(1, 300)(random)), 64);
        std::string_view first;
        ASSERT_TRUE(lines.ReadLine(first));
        ASSERT_EQ("head", first);

        // The reference: the rest, split by a fresh line reader.
        TLineReader reference(TLineReader::MemorySource(*text, 1 << 20));
        std::string_view skipped;
        reference.ReadLine(skipped);

        TBlockReader blocks(lines, std::uniform_int_distribution<std::size_t>(16, 200)(random));
        TBlockReader::TLine line;
        std::string_view expected;
        while (reference.ReadLine(expected)) {
            ASSERT_TRUE(blocks.Next(line));
            ASSERT_EQ(expected, line.text);
            TBlockReader::TLine converted;
            TBlockReader::ConvertLine(expected, converted);
            ASSERT_EQ(converted.holdsValue, line.holdsValue) << expected;
            ASSERT_EQ(converted.value, line.value) << expected;
            ASSERT_EQ(reference.GetLineNumber(), blocks.GetLineNumber());
        }
        EXPECT_FALSE(blocks.Next(line));
    }
}

TEST(TBlockReader, ConvertLineTakesTheFirstWord)
{
    // line, holds a value, value
    const struct {
        const char* text;
        bool holdsValue;
        double value;
    } kCases[] = {
        {"", false, 0}, {"5", false, 0}, {"  ", false, 0}, {"55", true, 55}, {"  6 7", true, 6},
        {"\t7", true, 7}, {"x 1", true, 0}, {"1.5e2 9", true, 150},
    };
    for (const auto& c : kCases) {
        TBlockReader::TLine line;
        TBlockReader::ConvertLine(c.text, line);
        EXPECT_EQ(c.holdsValue, line.holdsValue) << c.text;
        EXPECT_EQ(c.value, line.value) << c.text;
    }
}

// Whatever the worker meets, a read error or no memory, reaches the caller
// as itself: an exception left on the worker would end the process.
TEST(TBlockReader, WorkerFailuresReachTheCaller)
{
    const std::function<void()> kFailures[] = {
        [] { throw std::runtime_error("disk gone"); },
        [] { throw std::bad_alloc(); },
    };
    std::string lines200 = "head\n";
    for (int i = 0; i < 200; ++i)
        lines200 += "1 2\n";
    for (const auto& fail : kFailures) {
        auto text = std::make_shared<const std::string>(lines200);
        auto calls = std::make_shared<std::size_t>(0);
        auto done = std::make_shared<std::size_t>(0);
        TLineReader lines(
            [text, calls, done, fail](char* destination, std::size_t capacity) -> std::size_t {
                // The first read goes to the line reader, the next eight
                // (128 bytes) to the block reader's calling thread, the rest
                // to its worker, where the twentieth fails.
                if (++*calls == 20)
                    fail();
                const std::size_t count = std::min({capacity, std::size_t{50}, text->size() - *done});
                std::memcpy(destination, text->data() + *done, count);
                *done += count;
                return count;
            },
            64);
        std::string_view first;
        ASSERT_TRUE(lines.ReadLine(first));
        TBlockReader blocks(lines, 16);
        TBlockReader::TLine line;
        std::string caught;
        try {
            while (blocks.Next(line)) {
            }
        } catch (const std::bad_alloc&) {
            caught = "bad_alloc";
        } catch (const std::runtime_error& error) {
            caught = error.what();
        }
        EXPECT_TRUE(blocks.IsThreaded());
        EXPECT_TRUE(caught == "disk gone" || caught == "bad_alloc") << caught;
        EXPECT_FALSE(blocks.Next(line)) << "a line after the failure";
    }
}

// A line longer than the reader keeps comes as its head, with its first
// word read in passing; the line after it is intact. Tiny pieces and chunks
// put the line's parts, and the CR of a CR LF, on either side of every read.
TEST(TBlockReader, LongLinesComeAsTheirHead)
{
    constexpr std::size_t kMaxKept = 8;
    const std::string spaces(20, ' ');
    // line, holds a value, value, first word too long
    const struct {
        std::string text;
        bool holdsValue;
        double value;
        bool valueTooLong;
    } kCases[] = {
        {"12345678 and more words", true, 12345678, false},
        {"123456789 more", true, 0, true},
        {spaces + "7 s", true, 7, false},
        {spaces + "1234567", true, 1234567, false},
        {spaces, false, 0, false},
        {spaces + "\r", true, 0, false},     // a CR that ends no line is a character
        {"2.5" + spaces + "x", true, 2.5, false},
        {"5" + spaces + "\r\r", true, 5, false},
    };
    std::string text;
    for (const auto& c : kCases)
        text += c.text + "\r\n9 s\n";
    text += spaces + "66"; // a last line without a line feed
    for (const std::size_t piece : {1, 3, 7, 1000}) {
        for (const std::size_t chunk : {1, 5, 64}) {
            TLineReader lines(TLineReader::MemorySource(text, piece), 16);
            TBlockReader blocks(lines, chunk, kMaxKept);
            TBlockReader::TLine line;
            const std::string where = "piece " + std::to_string(piece) + ", chunk " + std::to_string(chunk);
            for (const auto& c : kCases) {
                ASSERT_TRUE(blocks.Next(line)) << where;
                EXPECT_EQ(c.text.substr(0, kMaxKept + 1), line.text) << where;
                EXPECT_EQ(c.holdsValue, line.holdsValue) << c.text << ", " << where;
                EXPECT_EQ(c.valueTooLong, line.valueTooLong) << c.text << ", " << where;
                if (!c.valueTooLong) {
                    EXPECT_EQ(c.value, line.value) << c.text << ", " << where;
                }
                ASSERT_TRUE(blocks.Next(line)) << where;
                EXPECT_EQ("9 s", line.text) << where;
            }
            ASSERT_TRUE(blocks.Next(line)) << where;
            EXPECT_EQ(text.substr(text.size() - 22, kMaxKept + 1), line.text);
            EXPECT_EQ(66, line.value) << where;
            EXPECT_FALSE(blocks.Next(line));
            EXPECT_EQ(2 * std::size(kCases) + 1, blocks.GetLineNumber());
        }
    }
}

// A worker thread costs more than reading a small input takes: an input that
// ends within the first chunk is read on the calling thread.
TEST(TBlockReader, OnlyALargerInputGetsAWorker)
{
    for (const std::size_t lines : {10, 100000}) {
        std::string text;
        for (std::size_t i = 0; i < lines; ++i)
            text += "12.5 x\n";
        TLineReader reader(TLineReader::MemorySource(text));
        TBlockReader blocks(reader, 1 << 16);
        TBlockReader::TLine line;
        std::size_t count = 0;
        while (blocks.Next(line))
            count += line.value == 12.5 ? 1 : 0;
        EXPECT_EQ(lines, count);
        EXPECT_EQ(lines > 10, blocks.IsThreaded()) << lines << " lines";
    }
}

// The worker may wait in a read of a pipe whose writer is silent. Once the
// caller is done (an error found, or every block read), it must not wait too.
TEST(TBlockReader, DestructionWakesAWorkerWaitingForInput)
{
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    const auto file = std::make_shared<quorvel::TFileSource>(fds[0], "pipe");
    TLineReader lines([file](char* destination, std::size_t capacity) { return file->Read(destination, capacity); },
                      64, [file] { file->Interrupt(); });
    const std::string text = "1 a\n2 b\n";
    ASSERT_EQ(static_cast<ssize_t>(text.size()), write(fds[1], text.data(), text.size()));
    const auto start = std::chrono::steady_clock::now();
    std::thread watchdog;
    std::atomic<bool> done{false};
    {
        TBlockReader blocks(lines, 16);
        TBlockReader::TLine line;
        ASSERT_TRUE(blocks.Next(line));
        ASSERT_TRUE(blocks.Next(line));
        EXPECT_EQ(2, line.value);
        // Without the wake-up the reader would wait for the writer: close it
        // after a while, so that a failing test still ends.
        watchdog = std::thread([&] {
            for (int i = 0; i < 100 && !done.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            close(fds[1]);
        });
    }
    done.store(true);
    const auto waited = std::chrono::steady_clock::now() - start;
    watchdog.join();
    EXPECT_LT(waited, std::chrono::seconds(5));
}
