#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::python {

// Why a model could not be read, sorted out of the loader's one-line
// messages so that Python raises the matching exception: OSError with errno
// for a file that cannot be opened or read, MPFormatError with the file and,
// when the message names one, the line for damaged content.
//
// Thrown by the bindings only (never by the library) and turned into the
// Python exception by the translator of the module.
struct TLoadError {
    enum class TKind { System, Format };

    TKind Kind = TKind::Format;
    // The whole message: the loader's, with the file in front when it does
    // not name it first.
    std::string Message;
    // The file as given to the loader (bytes of the path).
    std::string File;
    // System: errno and its text.
    int Errno = 0;
    std::string SystemText;
    // Format: the line the message names.
    std::optional<std::int64_t> Line;

    // `message` is what the loader threw while reading `path`.
    static TLoadError Classify(const std::string& path, const std::string& message);
};

} // namespace quorvel::python
