#pragma once

#include "model/TPatches.h"
#include "mp/TMPParser.h"
#include "model/TYear.h"

#include <memory>
#include <string>

namespace quorvel {

class TFileSource;

// Loads one model for quorvel-metrics from a path as given on the command
// line, "-" for standard input. Input that starts with the gzip magic bytes
// (1f 8b) is decompressed while it is read (never unpacked to disk) and read
// to its end, so that every member's CRC-32 and length are checked; anything
// else is a plain MP file, whatever its name.
//
// Errors are std::runtime_error naming the file; `hooks` go to the reader.
class TModelLoader {
public:
    static std::unique_ptr<TPatches> Load(const std::string& path, TYear startYear,
                                          const TMPParser::THooks& hooks = {});
    // The same for a descriptor the caller opened; takes ownership of `fd`.
    // `name` names the input in messages.
    static std::unique_ptr<TPatches> LoadDescriptor(int fd, const std::string& name, TYear startYear,
                                                    const TMPParser::THooks& hooks = {});

private:
    static std::unique_ptr<TPatches> LoadFile(const std::shared_ptr<TFileSource>& file, TYear startYear,
                                              const TMPParser::THooks& hooks);
};

} // namespace quorvel
