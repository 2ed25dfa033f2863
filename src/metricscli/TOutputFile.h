#pragma once

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace quorvel {

// A result file of quorvel-metrics (the table, the figure), written so that
// no run leaves it empty, partial or overwritten by a failure: the bytes go
// to a temporary file in the target's folder ("NAME.tmp-XXXXXX"), which
// replaces the target by a rename only once complete (Commit). Until then
// the target is untouched. A run that fails (destruction without Commit)
// or is ended by a signal whose default action ends the process (INT,
// TERM, HUP, QUIT, PIPE, ALRM, USR1, USR2, XCPU, XFSZ, ...; one the process
// ignores or handles itself is left alone) removes the temporary file; the
// signal then ends the process as it would have without the handler.
//
// A target that the user may not write is refused, as opening it would be.
// The replaced file keeps the owner, group and mode of the target it
// replaces; when the owner or group cannot be given to another file (a
// user's file in a shared folder), the complete bytes are copied into the
// target at Commit instead of renamed over it. A new file gets 0666 less
// the umask. A symbolic link is followed, a dangling one too: the file it
// points to is written, the link stays. An existing target that is not a
// regular file (/dev/null, a pipe, a terminal) is written directly, since a
// rename would replace the device or pipe itself. An empty path is standard
// output, written directly.
//
// Errors are std::runtime_error: "cannot write WHAT to "PATH": REASON",
// with "standard output" for an empty path.
class TOutputFile {
public:
    // Opens the temporary file at once, so that a missing or read-only
    // folder is reported before any work. `what` names the content in
    // messages ("the table"). Reads the umask: call before other threads
    // create files.
    TOutputFile(const std::string& path, std::string what);
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    void Write(std::string_view bytes);
    // Completes the file: flushed to the disk and renamed over the target.
    void Commit();

    // True when writing `output` would overwrite the regular file `other`
    // (the same device and inode, whatever the spelling, links followed),
    // or when neither exists yet and both name the same entry of the same
    // folder. Two paths to a device or pipe are not the same file here:
    // nothing stored can be lost in them.
    static bool SameFile(const std::string& output, const std::string& other);

private:
    [[noreturn]] void Fail(int error) const;
    // `existing` is the target's status when it exists: its owner and mode
    // go to the temporary file.
    void OpenTemporary(const std::string& target, mode_t mode, const struct stat* existing);
    // Takes the temporary file off the signal handler's list.
    void ForgetTemporary();
    // Commit's way when the owner could not be kept: the temporary file's
    // bytes copied over the target's.
    void CopyIntoTarget();

    std::string what_;
    std::string shownName_;
    std::string targetPath_;
    std::string temporaryPath_;
    int fd_ = -1;
    int slot_ = -1;
    // Written to the process's standard output, which is never closed here.
    bool standardOutput_ = false;
    bool copyAtCommit_ = false;
};

} // namespace quorvel
