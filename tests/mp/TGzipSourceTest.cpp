/*
 * Tests the gzip decompressor that reads through a TFileSource. It decodes members that follow one
 * another, checks each member's CRC-32 and length trailer, and ignores zero padding after the last
 * member. Any other trailing bytes are an error. ReadToMemberEnd finishes and checks the current
 * member without decoding what follows it. Inputs are made with zlib's deflate and written to an
 * unlinked temporary file, whose descriptor is handed to the source.
 */
#include "mp/TGzipSource.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

using quorvel::TFileSource;
using quorvel::TGzipSource;

namespace {

// One gzip member of `text`; level 0 stores the text as it is.
std::string Gzip(const std::string& text, int level = 6)
{
    z_stream stream{};
    // windowBits 15 + 16 makes zlib write a gzip header and a CRC-32 and length trailer instead of
    // a zlib wrapper.
    EXPECT_EQ(Z_OK, deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY));
    // deflateBound is large enough for the whole output, so a single Z_FINISH call is expected to
    // reach Z_STREAM_END.
    std::string out(deflateBound(&stream, text.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(Z_STREAM_END, deflate(&stream, Z_FINISH));
    // Shrinks the buffer to the bytes deflate actually wrote.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The decompressed text, or "error: " and the message.
std::string Decompress(const std::string& bytes)
{
    char path[] = "/tmp/quorvel-gzip-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(static_cast<ssize_t>(bytes.size()), write(fd, bytes.data(), bytes.size()));
    // Rewinds so that the source reads from the first byte. Unlinking leaves the open descriptor
    // usable and removes the file once it is closed.
    lseek(fd, 0, SEEK_SET);
    unlink(path);
    try {
        TGzipSource gzip(std::make_shared<TFileSource>(fd, "m.gz"));
        std::string text;
        char piece[1000];
        for (std::size_t count; (count = gzip.Read(piece, sizeof piece)) > 0;)
            text.append(piece, count);
        return text;
    } catch (const std::runtime_error& error) {
        return std::string("error: ") + error.what();
    }
}

TEST(TGzipSource, MembersTrailersAndWhatFollows)
{
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += std::to_string(i * 7 % 1000) + " 0 0\n";
    const std::string one = Gzip(text);
    const std::string stored = Gzip(text, 0);
    // A digit of the text changed inside a stored block: only the CRC shows it.
    std::string changedDigit = stored;
    // Level 0 leaves the text readable inside the stored block, so find locates it among the gzip
    // bytes. Changing '7' to '8' keeps every block header valid.
    const std::size_t digit = changedDigit.find("777 0 0");
    ASSERT_NE(std::string::npos, digit);
    changedDigit[digit] = '8';
    // XORs the byte that lies fromEnd bytes before the end. The member ends with 4 bytes of CRC-32
    // and then 4 bytes of length, so fromEnd 8 hits the CRC and 4 hits the length.
    auto withByte = [](std::string bytes, std::size_t fromEnd, char xorWith) {
        bytes[bytes.size() - fromEnd] = static_cast<char>(bytes[bytes.size() - fromEnd] ^ xorWith);
        return bytes;
    };
    const std::string kError = "error: cannot read MP file \"m.gz\": ";
    // bytes, what comes out
    const struct {
        std::string bytes;
        std::string expected;
    } kCases[] = {
        {one, text},
        {stored, text},
        {Gzip(text.substr(0, 1234)) + Gzip(text.substr(1234), 0) + Gzip(""), text},
        {one + std::string(700, '\0'), text},
        {changedDigit, kError + "incorrect data check"},
        {withByte(one, 8, 1), kError + "incorrect data check"},   // the CRC-32
        {withByte(one, 4, 1), kError + "incorrect length check"}, // the length
        {one.substr(0, one.size() - 3), kError + "unexpected end of file"},
        {one.substr(0, one.size() / 2), kError + "unexpected end of file"},
        {one + "junk", kError + "data after the end of the gzip stream is not gzip"},
        {one + std::string(3, '\0') + "x", kError + "data after the end of the gzip stream is not gzip"},
        {one + "\x1f\x8b", kError + "unexpected end of file"},
        {one + "\x1f\x8bxxxxxxxxxx", kError + "unknown compression method"},
    };
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        const std::string result = Decompress(kCases[i].bytes);
        // Only the first 80 characters are compared, so a failure prints a short message; the size
        // check still catches any difference in length.
        EXPECT_EQ(kCases[i].expected.substr(0, 80), result.substr(0, 80)) << "case " << i;
        EXPECT_EQ(kCases[i].expected.size(), result.size()) << "case " << i;
    }
}

// What a pipe's reader does once the model is complete: the member being
// read is finished and checked, and nothing after it is read.
TEST(TGzipSource, ReadToMemberEndStopsAtTheMembersTrailer)
{
    // One member holds the 13-byte text. Each case reads `taken` decompressed bytes, then calls
    // ReadToMemberEnd, then reports what one more Read returns.
    const std::string text = "Pop. 1\n5 0 0\n";
    auto rest = [&](const std::string& bytes, std::size_t taken) {
        char path[] = "/tmp/quorvel-gzip-XXXXXX";
        const int fd = mkstemp(path);
        EXPECT_EQ(static_cast<ssize_t>(bytes.size()), write(fd, bytes.data(), bytes.size()));
        lseek(fd, 0, SEEK_SET);
        unlink(path);
        try {
            TGzipSource gzip(std::make_shared<TFileSource>(fd, "m.gz"));
            char piece[64];
            // Reading part of the member first makes ReadToMemberEnd start in the middle of a
            // member, or at its end when taken is text.size().
            EXPECT_EQ(taken, gzip.Read(piece, taken));
            gzip.ReadToMemberEnd();
            return std::to_string(gzip.Read(piece, sizeof piece)) + " bytes after it";
        } catch (const std::runtime_error& error) {
            return std::string("error: ") + error.what();
        }
    };
    const std::string one = Gzip(text);
    // columns: bytes, decompressed bytes read before, outcome
    const struct {
        std::string bytes;
        std::size_t taken;
        std::string outcome;
    } kCases[] = {
        {one + "junk that is never read", 5, "0 bytes after it"},
        {one + Gzip("a second member"), text.size(), "0 bytes after it"},
        {Gzip(text.substr(0, 4)) + Gzip(text.substr(4)), 2, "0 bytes after it"},
        {one.substr(0, one.size() - 2), 5, "error: cannot read MP file \"m.gz\": unexpected end of file"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(c.outcome, rest(c.bytes, c.taken)) << c.taken;
}

} // namespace
