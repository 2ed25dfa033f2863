#pragma once

namespace quorvel {

// What a program does first so that the way it was started cannot turn
// against its files.
class TProcessGuards {
public:
    // Puts a descriptor on each of 0, 1 and 2 that was closed at start
    // (`prog >&-`), so that no file opened later takes its number and is
    // then read as standard input or written as standard output or error.
    // The descriptor is /dev/null opened the other way round: reading a
    // closed standard input, or writing a closed standard output or error,
    // still fails with EBADF as it would have. Left closed when /dev/null
    // cannot be opened.
    static void OccupyStandardDescriptors();

    // Ignores SIGPIPE and SIGXFSZ, so that a write to a closed pipe or
    // beyond the file size limit (ulimit -f) fails with EPIPE or EFBIG and
    // is reported like any write error, instead of ending the process
    // without a word. Child processes inherit this.
    static void ReportWriteErrorsInsteadOfSignals();
};

} // namespace quorvel
