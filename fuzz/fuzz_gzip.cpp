// libFuzzer target: the gzip reader of quorvel-metrics (TGzipSource) against
// plain zlib on the whole input at once.
//
// Input layout:
//   byte 0     the capacity of each Read: 1 to 64 bytes, or (for bytes from
//              0xc0 on) 4096 bytes, so that members, trailers and padding
//              end at every position of an output block; odd: the data is
//              read partly by Read, then by ReadToEnd
//   byte 1     from 0xc0 on, k = byte - 0xbf (1 to 64): a valid member of
//              zeros (stored blocks) is put before the data so that the
//              data starts k bytes before the end of the reader's first
//              input block of 128 KiB; fuzzed inputs stay far smaller than
//              that block, and this puts their members, trailers, padding
//              and magic bytes across its end. The zeros are read 4096
//              bytes at a time up to shortly before the data.
//   the rest   the compressed data, handed to TGzipSource through a memfd
//              (no file system path)
//
// The reference inflates member after member with zlib; after a member,
// zero bytes are padding, 1f starts the next member and anything else is an
// error. When it succeeds, TGzipSource must give the same bytes and no
// error, both by Read and after ReadToEnd; when it fails, TGzipSource must
// throw std::runtime_error (having given at most a prefix of the bytes).
// std::bad_alloc and any other exception are findings.

#include "mp/TGzipSource.h"
#include "mp/TFileSource.h"

#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

[[noreturn]] void Finding(const char* what)
{
    std::fprintf(stderr, "fuzz_gzip: %s\n", what);
    std::abort();
}

struct TReference {
    std::string Bytes; // all of them, or those before the error
    bool Valid = false;
};

TReference Reference(const std::uint8_t* data, std::size_t size)
{
    TReference result;
    std::string& out = result.Bytes;
    if (size == 0)
        return result;
    std::size_t at = 0;
    for (;;) {
        // A member from `at`.
        z_stream stream{};
        if (inflateInit2(&stream, 15 + 16) != Z_OK)
            Finding("zlib cannot start");
        stream.next_in = const_cast<Bytef*>(data + at);
        stream.avail_in = static_cast<uInt>(size - at);
        int status = Z_OK;
        unsigned char buffer[4096];
        while (status == Z_OK) {
            stream.next_out = buffer;
            stream.avail_out = sizeof buffer;
            status = inflate(&stream, Z_NO_FLUSH);
            out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - stream.avail_out);
            if (status == Z_BUF_ERROR && stream.avail_in == 0)
                break; // the data ends inside the member
            if (status == Z_BUF_ERROR)
                status = Z_OK; // the output buffer was full
        }
        at = size - stream.avail_in;
        inflateEnd(&stream);
        if (status != Z_STREAM_END)
            return result;
        while (at < size && data[at] == 0)
            ++at;
        if (at == size) {
            result.Valid = true;
            return result;
        }
        if (data[at] != 0x1f)
            return result;
    }
}

// TGzipSource reads its input in blocks of this many bytes.
constexpr std::size_t kReaderBlock = std::size_t{1} << 17;

// A gzip member of zeros, `size` bytes long in all (130,800 to 131,071):
// header, two stored deflate blocks, trailer.
std::string ZeroMember(std::size_t size)
{
    const std::size_t data = size - 10 - 2 * 5 - 8;
    std::string member("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    auto add16 = [&member](std::size_t value) {
        member += static_cast<char>(value & 0xff);
        member += static_cast<char>((value >> 8) & 0xff);
    };
    auto add32 = [&member](std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            member += static_cast<char>((value >> shift) & 0xff);
    };
    const std::size_t first = 65535;
    for (const std::size_t length : {first, data - first}) {
        member += static_cast<char>(length == first ? 0x00 : 0x01); // BFINAL on the last, BTYPE 00
        add16(length);
        add16(~length & 0xffff);
        member.append(length, '\0');
    }
    const std::string zeros(data, '\0');
    add32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(data))));
    add32(static_cast<std::uint32_t>(data));
    if (member.size() != size)
        Finding("the zero member has the wrong size");
    return member;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t lead = data[0];
    const std::size_t capacity = lead >= 0xc0 ? 4096 : 1 + lead % 64;
    std::string input;
    if (data[1] >= 0xc0)
        input = ZeroMember(kReaderBlock - (data[1] - 0xbfu));
    // Decompressed zeros of that member, less a margin, read in large steps.
    const std::size_t fastUntil = input.empty() ? 0 : input.size() - 1024;
    input.append(reinterpret_cast<const char*>(data + 2), size - 2);
    data = reinterpret_cast<const std::uint8_t*>(input.data());
    size = input.size();

    const int fd = ::memfd_create("fuzz_gzip", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size) || ::lseek(fd, 0, SEEK_SET) != 0)
        Finding("cannot set up its memfd");
    const auto file = std::make_shared<quorvel::TFileSource>(fd, "fuzz.mp.gz");

    const TReference expected = Reference(data, size);
    // Even inputs are read to the end by Read, odd ones partly, then by
    // ReadToEnd.
    const bool whole = lead % 2 == 0;
    std::string got;
    bool failed = false;
    try {
        quorvel::TGzipSource gzip(file);
        std::string chunk(std::max<std::size_t>(capacity, 4096), '\0');
        for (;;) {
            const std::size_t ask = got.size() + 4096 <= fastUntil ? 4096 : capacity;
            const std::size_t count = gzip.Read(chunk.data(), ask);
            if (count > ask)
                Finding("Read gave more bytes than asked for");
            if (count == 0)
                break;
            got.append(chunk, 0, count);
            if (!whole && got.size() > 3 * capacity) {
                gzip.ReadToEnd();
                break;
            }
        }
        gzip.ReadToEnd();
        if (gzip.Read(chunk.data(), capacity) != 0)
            Finding("Read gave bytes after the end");
    } catch (const std::runtime_error&) {
        failed = true;
    }

    // Both hand out bytes of the same stream up to where they stop.
    const std::size_t common = std::min(got.size(), expected.Bytes.size());
    if (got.compare(0, common, expected.Bytes, 0, common) != 0)
        Finding("TGzipSource gave other bytes than zlib");
    if (expected.Valid) {
        if (failed)
            Finding("TGzipSource refused data that zlib reads");
        if (whole && got != expected.Bytes)
            Finding("Read ended before the end of the data");
    } else if (!failed) {
        Finding("TGzipSource accepted data that zlib refuses");
    }
    return 0;
}
