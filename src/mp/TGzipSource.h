#pragma once

#include "mp/TFileSource.h"

#include <zlib.h>

#include <cstddef>
#include <memory>

namespace quorvel {

// Decompresses gzip data from a TFileSource while it is read, as the source
// of a TLineReader: one member or several concatenated (read as one
// stream, as gzip -d does), each checked against the CRC-32 and length of
// its trailer when it ends. Zero bytes after the last member are padding;
// anything else there is an error.
//
// A model is read only up to its last population block, so a damaged trailer
// or a damaged block after that point shows only when the rest is read:
// ReadToEnd reads it. Errors are std::runtime_error, "cannot read MP file
// "NAME": REASON"; std::bad_alloc when zlib runs out of memory.
class TGzipSource {
public:
    // `file`'s next bytes are the gzip data.
    explicit TGzipSource(std::shared_ptr<TFileSource> file);
    ~TGzipSource();
    TGzipSource(const TGzipSource&) = delete;
    TGzipSource& operator=(const TGzipSource&) = delete;

    // Up to `capacity` decompressed bytes; 0 at the end of the data. Waits
    // for more input only while it has nothing to hand out.
    std::size_t Read(char* destination, std::size_t capacity);
    // Reads and checks whatever of the data is left.
    void ReadToEnd();
    // Reads and checks the rest of the member being read, and no more:
    // Read gives nothing afterwards. For a pipe whose writer may hold it
    // open after the data (the end of the data would never come).
    void ReadToMemberEnd();

    TFileSource& GetFile() { return *file_; }

private:
    // Reads more compressed input; false at its end.
    bool FillInput();
    // After a member: the next member, padding or the end.
    bool StartNextMember();

    std::shared_ptr<TFileSource> file_;
    z_stream stream_{};
    std::unique_ptr<unsigned char[]> input_;
    bool inMember_ = true;
    bool done_ = false;
    bool stopAtMemberEnd_ = false;
};

} // namespace quorvel
