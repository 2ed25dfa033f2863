/*
 * Tests the source that reads an MP file from a descriptor. Open and read errors quote the file
 * name. Bytes returned by Peek are handed out again by Read before newer ones. Interrupt ends a
 * Read that is blocked on a pipe, and ClearInterrupt lets reading go on. Each test makes its own
 * temporary directory or pipe, so the tests share no state.
 */
#include "mp/TFileSource.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>

using quorvel::TFileSource;

namespace {

// Runs the action and returns the text of the runtime_error it throws, or "(no error)" when it
// returns normally, so that tests can compare messages as strings.
std::string ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(TFileSource, OpenErrorsNameTheFileQuoted)
{
    char pattern[] = "/tmp/quorvel-source-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string dir = pattern;
    // The line feed in the missing file's name comes out escaped as \x0a between the quotes.
    EXPECT_EQ("cannot open MP file \"" + dir + "/no\\x0ahere.mp\": No such file or directory",
              ErrorOf([&] { TFileSource::Open(dir + "/no\nhere.mp"); }));
    // A directory is reported as "cannot read", not "cannot open".
    EXPECT_EQ("cannot read MP file \"" + dir + "\": Is a directory", ErrorOf([&] { TFileSource::Open(dir); }));
    rmdir(dir.c_str());
}

TEST(TFileSource, PeekedBytesAreReadFirst)
{
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    ASSERT_EQ(6, write(fds[1], "abcdef", 6));
    close(fds[1]);
    TFileSource source(fds[0], "pipe");
    EXPECT_EQ("abc", source.Peek(3));
    // Peek does not consume anything: a second, longer Peek starts again at the first byte.
    EXPECT_EQ("abcd", source.Peek(4));
    char bytes[16];
    ASSERT_EQ(2u, source.Read(bytes, 2));
    EXPECT_EQ("ab", std::string(bytes, 2));
    std::string rest;
    for (std::size_t count; (count = source.Read(bytes, sizeof bytes)) > 0;)
        rest.append(bytes, count);
    EXPECT_EQ("cdef", rest);
    // At end of input Peek gives an empty string and throws nothing.
    EXPECT_EQ("", source.Peek(2));
}

// A read waiting on a pipe whose writer says nothing ends when another
// thread interrupts it, and reading works again afterwards.
TEST(TFileSource, InterruptEndsAWaitingRead)
{
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    TFileSource source(fds[0], "silent\npipe");
    // The read runs on another thread and blocks because nothing has been written yet. The lambda
    // holds source by reference, so the future must finish before the test returns.
    auto waiting = std::async(std::launch::async, [&] {
        return ErrorOf([&] {
            char byte;
            source.Read(&byte, 1);
        });
    });
    // Without the interrupt the read would wait for the writer.
    EXPECT_EQ(std::future_status::timeout, waiting.wait_for(std::chrono::milliseconds(50)));
    source.Interrupt();
    if (waiting.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        close(fds[1]); // ends the read, so that the test can end
        FAIL() << "the interrupt did not end the read";
    }
    EXPECT_EQ("cannot read MP file \"silent\\x0apipe\": reading was interrupted", waiting.get());

    // Without ClearInterrupt the next Read is not shown to work. After it, bytes written later
    // arrive, and closing the writer makes Read return 0.
    source.ClearInterrupt();
    ASSERT_EQ(2, write(fds[1], "ok", 2));
    char bytes[4];
    EXPECT_EQ(2u, source.Read(bytes, sizeof bytes));
    close(fds[1]);
    EXPECT_EQ(0u, source.Read(bytes, sizeof bytes));
}

} // namespace
