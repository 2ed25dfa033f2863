#include "mp/TModelLoader.h"

#include "mp/TGzipSource.h"
#include "mp/TFileSource.h"
#include "mp/TLineReader.h"
#include "mp/TMessageText.h"
#include "mp/TMPParser.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace quorvel {

namespace {
constexpr std::string_view kGzipMagic = "\x1f\x8b";
constexpr std::size_t kLineBlock = std::size_t{1} << 16;
} // namespace

std::unique_ptr<TPatches> TModelLoader::LoadFile(const std::shared_ptr<TFileSource>& file, TYear startYear,
                                                const TMPParser::THooks& hooks)
{
    TLineReader::TInterrupt interrupt = TFileSource::InterruptOf(file);
    if (file->Peek(kGzipMagic.size()) != kGzipMagic) {
        TLineReader reader([file](char* destination, std::size_t capacity) { return file->Read(destination, capacity); },
                           kLineBlock, std::move(interrupt));
        return TMPParser::LoadMP(reader, startYear, file->GetName(), hooks);
    }
    // TSource must be copyable; the reader's copies share the one stream.
    const auto gzip = std::make_shared<TGzipSource>(file);
    TLineReader reader([gzip](char* destination, std::size_t capacity) { return gzip->Read(destination, capacity); },
                       kLineBlock, std::move(interrupt));
    auto patches = TMPParser::LoadMP(reader, startYear, file->GetName(), hooks);
    // The model ends with its last block; damage after it, and the trailer
    // that would show damage anywhere, come after. The reader may have
    // interrupted a read of the rest that it no longer needed. A pipe's
    // writer may hold it open after the data: there the member's trailer
    // is the end, as the end of the model is for plain text.
    file->ClearInterrupt();
    if (file->MayWait())
        gzip->ReadToMemberEnd();
    else
        gzip->ReadToEnd();
    return patches;
}

std::unique_ptr<TPatches> TModelLoader::LoadDescriptor(int fd, const std::string& name, TYear startYear,
                                                      const TMPParser::THooks& hooks)
{
    return LoadFile(std::make_shared<TFileSource>(fd, name), startYear, hooks);
}

std::unique_ptr<TPatches> TModelLoader::Load(const std::string& path, TYear startYear,
                                             const TMPParser::THooks& hooks)
{
    // open() would stop at the NUL and read another file.
    if (path.find('\0') != std::string::npos)
        throw std::runtime_error("cannot open MP file " + TMessageText::Quote(path) + ": the name holds a NUL byte");
    if (path == "-") {
        // A duplicate, so that closing it leaves descriptor 0 open.
        const int fd = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            throw std::runtime_error(std::string("cannot read standard input: ") + std::strerror(errno));
        return LoadDescriptor(fd, path, startYear, hooks);
    }
    return LoadFile(TFileSource::Open(path), startYear, hooks);
}

} // namespace quorvel
