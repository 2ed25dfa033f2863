/*
 * Decompresses gzip members from a TFileSource using zlib's inflate, through a fixed input buffer
 * of kInputSize bytes. Read alternates between refilling that buffer and inflating into the
 * caller's buffer. Z_STREAM_END ends a member, and StartNextMember then passes over zero padding,
 * requires 0x1f to begin the next member, and resets inflate for it. The done_ flag latches the
 * end of the data. ReadToMemberEnd sets stopAtMemberEnd_, so Read stops at the member's end
 * without asking the file for more.
 */
#include "mp/TGzipSource.h"

#include <algorithm>
#include <climits>
#include <new>
#include <stdexcept>
#include <string>

namespace quorvel {

namespace {
constexpr std::size_t kInputSize = std::size_t{1} << 17;
// inflate's window bits for gzip only (15 + 16): a member starts with 1f 8b.
constexpr int kGzipWindow = 15 + 16;
} // namespace

TGzipSource::TGzipSource(std::shared_ptr<TFileSource> file)
    : file_(std::move(file)), input_(std::make_unique_for_overwrite<unsigned char[]>(kInputSize))
{
    // Window bits of 31 accept only a gzip header, never zlib or raw data.
    const int status = inflateInit2(&stream_, kGzipWindow);
    if (status == Z_MEM_ERROR)
        throw std::bad_alloc();
    if (status != Z_OK)
        throw std::runtime_error(file_->ReadError(stream_.msg ? stream_.msg : "cannot start zlib"));
}

TGzipSource::~TGzipSource()
{
    inflateEnd(&stream_);
}

bool TGzipSource::FillInput()
{
    const std::size_t count = file_->Read(reinterpret_cast<char*>(input_.get()), kInputSize);
    stream_.next_in = input_.get();
    stream_.avail_in = static_cast<uInt>(count);
    return count > 0;
}

bool TGzipSource::StartNextMember()
{
    for (;;) {
        if (stream_.avail_in == 0 && !FillInput())
            return false;
        // Only the first byte is checked here; inflate checks the rest of the header.
        if (stream_.next_in[0] == 0x1f)
            break;
        if (stream_.next_in[0] != 0)
            throw std::runtime_error(file_->ReadError("data after the end of the gzip stream is not gzip"));
        // Zero padding (as tape archives leave it) is passed over.
        const auto* end = std::find_if(stream_.next_in, stream_.next_in + stream_.avail_in,
                                       [](unsigned char byte) { return byte != 0; });
        // If the buffer held only zeros, avail_in drops to 0 and the loop refills it.
        stream_.avail_in -= static_cast<uInt>(end - stream_.next_in);
        stream_.next_in = const_cast<unsigned char*>(end);
    }
    inflateReset(&stream_);
    inMember_ = true;
    return true;
}

std::size_t TGzipSource::Read(char* destination, std::size_t capacity)
{
    std::size_t produced = 0;
    // avail_out is a uInt, so larger capacities are clamped.
    capacity = std::min<std::size_t>(capacity, UINT_MAX);
    while (produced < capacity && !done_) {
        if (!inMember_ && stopAtMemberEnd_) {
            done_ = true;
            break;
        }
        if (stream_.avail_in == 0) {
            // Hand out what there is before waiting for more input.
            if (produced > 0)
                break;
            if (!FillInput()) {
                // Input that ends inside a member means the file was cut short.
                if (inMember_)
                    throw std::runtime_error(file_->ReadError("unexpected end of file"));
                done_ = true;
                break;
            }
        }
        if (!inMember_ && !StartNextMember()) {
            done_ = true;
            break;
        }
        stream_.next_out = reinterpret_cast<unsigned char*>(destination + produced);
        stream_.avail_out = static_cast<uInt>(capacity - produced);
        const int status = inflate(&stream_, Z_NO_FLUSH);
        // next_out started at destination + produced, so the new total is capacity minus what is
        // left. For example, with capacity 100 and produced 40, avail_out is set to 60; if inflate
        // writes 25, avail_out becomes 35 and produced becomes 65.
        produced = capacity - stream_.avail_out;
        if (status == Z_STREAM_END) {
            inMember_ = false;
        } else if (status == Z_MEM_ERROR) {
            throw std::bad_alloc();
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            throw std::runtime_error(file_->ReadError(stream_.msg ? stream_.msg : "damaged gzip data"));
        }
    }
    return produced;
}

void TGzipSource::ReadToEnd()
{
    const auto scratch = std::make_unique_for_overwrite<char[]>(kInputSize);
    while (Read(scratch.get(), kInputSize) > 0) {
    }
}

void TGzipSource::ReadToMemberEnd()
{
    stopAtMemberEnd_ = true;
    ReadToEnd();
}

} // namespace quorvel
