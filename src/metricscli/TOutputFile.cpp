#include "metricscli/TOutputFile.h"

#include "metrics/TMetricsMessages.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace quorvel {

namespace {

// The temporary files that exist right now, for the signal handler. A
// handler may only read memory and call async-signal-safe functions
// (unlink, signal, raise), so the names sit in fixed buffers and a slot is
// published by a lock-free flag only once its name is complete.
constexpr int kSlots = 8;
constexpr std::size_t kMaxName = PATH_MAX + 32;
char gTemporaryNames[kSlots][kMaxName];
std::atomic<bool> gSlotUsed[kSlots];
std::mutex gSlotsMutex;
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads these flags");

// Every signal whose default action ends the process and that a handler
// can catch. Those sent from outside are blocked while a temporary file is
// being created; faults (SIGSEGV, ...) come from the running code itself.
constexpr int kSentSignals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
constexpr int kFaultSignals[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};

// The sent signals, real-time ones included (their numbers are known only
// when the program runs).
sigset_t SentSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int number : kSentSignals)
        sigaddset(&set, number);
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number)
        sigaddset(&set, number);
    return set;
}

void RemoveTemporaryFilesAndDie(int number)
{
    const int savedErrno = errno;
    for (int i = 0; i < kSlots; ++i)
        if (gSlotUsed[i].load())
            ::unlink(gTemporaryNames[i]);
    // Blocked while the handler runs; delivered with the default action
    // (the end of the process) as soon as it returns.
    ::signal(number, SIG_DFL);
    ::raise(number);
    errno = savedErrno;
}

void InstallHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = RemoveTemporaryFilesAndDie;
        action.sa_mask = SentSignals();
        auto install = [&](int number) {
            struct sigaction previous {};
            // A signal the process ignores (nohup, a background job) stays
            // ignored, and one it handles (a sanitizer's SIGSEGV) its own.
            if (::sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_DFL &&
                (previous.sa_flags & SA_SIGINFO) == 0)
                ::sigaction(number, &action, nullptr);
        };
        for (int number = 1; number < NSIG; ++number)
            if (sigismember(&action.sa_mask, number) == 1)
                install(number);
        for (const int number : kFaultSignals)
            install(number);
    });
}

// Blocks the sent signals for the life of the object, so that a temporary
// file is never created without being registered.
class TSignalsBlocked {
public:
    TSignalsBlocked()
    {
        const sigset_t set = SentSignals();
        pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~TSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    TSignalsBlocked(const TSignalsBlocked&) = delete;
    TSignalsBlocked& operator=(const TSignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

mode_t CurrentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The folder of a path ("." for a bare name) and its last component.
std::pair<std::string, std::string> SplitPath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Where writing `path` lands when it is a chain of symbolic links ending
// in a name that does not exist: that name, so that the links stay.
// `path` itself when it is no link.
std::string DanglingLinkTarget(std::string path)
{
    // As many links as the system follows in one path.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0)
            return path;
        target.resize(static_cast<std::size_t>(length));
        if (target.empty() || target.front() != '/') {
            const std::size_t slash = path.rfind('/');
            if (slash != std::string::npos)
                target = path.substr(0, slash + 1) + target;
        }
        path = std::move(target);
    }
    return path;
}

} // namespace

TOutputFile::TOutputFile(const std::string& path, std::string what) : what_(std::move(what))
{
    if (path.empty()) {
        shownName_ = "standard output";
        standardOutput_ = true;
        fd_ = STDOUT_FILENO;
        return;
    }
    shownName_ = TMetricsMessages::QuoteFile(path);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        // Nothing there yet (or nothing reachable: creating the temporary
        // file next to it names the reason).
        OpenTemporary(DanglingLinkTarget(path), 0666 & ~CurrentUmask(), nullptr);
        return;
    }
    if (S_ISDIR(status.st_mode))
        Fail(EISDIR);
    if (!S_ISREG(status.st_mode)) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd_ < 0)
            Fail(errno);
        return;
    }
    // A rename could replace a file its owner made read-only; opening it
    // for writing could not.
    if (::access(path.c_str(), W_OK) != 0)
        Fail(errno);
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real)
        Fail(errno);
    OpenTemporary(real.get(), status.st_mode & 07777, &status);
}

void TOutputFile::OpenTemporary(const std::string& target, mode_t mode, const struct stat* existing)
{
    const auto [folder, name] = SplitPath(target);
    if (name.empty())
        Fail(EISDIR);
    std::string pattern = folder + "/" + name + ".tmp-XXXXXX";
    if (pattern.size() >= kMaxName)
        Fail(ENAMETOOLONG);
    InstallHandlers();
    {
        const std::lock_guard<std::mutex> lock(gSlotsMutex);
        int slot = 0;
        while (slot < kSlots && gSlotUsed[slot].load())
            ++slot;
        if (slot == kSlots)
            throw std::logic_error("TOutputFile: more than 8 files open at once");
        const TSignalsBlocked blocked;
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0)
            Fail(errno);
        std::memcpy(gTemporaryNames[slot], pattern.c_str(), pattern.size() + 1);
        gSlotUsed[slot].store(true);
        slot_ = slot;
    }
    temporaryPath_ = pattern;
    targetPath_ = target;
    // mkostemp makes the file private (0600) and the user's. Owner first:
    // changing it may clear the set-user-ID bits that the mode then sets.
    // The destructor does not run for a constructor that throws: clean up
    // here.
    struct stat created {};
    int error = ::fstat(fd_, &created) != 0 ? errno : 0;
    if (error == 0 && existing != nullptr &&
        (created.st_uid != existing->st_uid || created.st_gid != existing->st_gid) &&
        ::fchown(fd_, existing->st_uid, existing->st_gid) != 0) {
        if (errno == EPERM)
            copyAtCommit_ = true;
        else
            error = errno;
    }
    if (error == 0 && ::fchmod(fd_, mode) != 0)
        error = errno;
    if (error != 0) {
        ::close(std::exchange(fd_, -1));
        ::unlink(temporaryPath_.c_str());
        ForgetTemporary();
        Fail(error);
    }
}

void TOutputFile::ForgetTemporary()
{
    if (temporaryPath_.empty())
        return;
    const std::lock_guard<std::mutex> lock(gSlotsMutex);
    gSlotUsed[slot_].store(false);
    slot_ = -1;
    temporaryPath_.clear();
}

TOutputFile::~TOutputFile()
{
    if (fd_ >= 0 && !standardOutput_)
        ::close(fd_);
    if (!temporaryPath_.empty())
        ::unlink(temporaryPath_.c_str());
    ForgetTemporary();
}

void TOutputFile::Fail(int error) const
{
    throw std::runtime_error("cannot write " + what_ + " to " + shownName_ + ": " + std::strerror(error));
}

void TOutputFile::Write(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            Fail(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void TOutputFile::Commit()
{
    if (standardOutput_ || fd_ < 0)
        return;
    // On the disk before the rename, so that a crash leaves the old file or
    // the new one, never an empty one.
    if (!temporaryPath_.empty() && ::fsync(fd_) != 0)
        Fail(errno);
    if (copyAtCommit_) {
        CopyIntoTarget();
        return;
    }
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0)
        Fail(errno);
    if (temporaryPath_.empty())
        return;
    if (::rename(temporaryPath_.c_str(), targetPath_.c_str()) != 0)
        Fail(errno);
    // A signal between the rename and this finds the name gone: harmless.
    ForgetTemporary();
}

void TOutputFile::CopyIntoTarget()
{
    // Not atomic, unlike a rename: the target is rewritten in place, but
    // only now that its new bytes are complete.
    const int target = ::open(targetPath_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (target < 0)
        Fail(errno);
    auto fail = [&](int error) {
        ::close(target);
        Fail(error);
    };
    constexpr std::size_t kBlock = std::size_t{1} << 16;
    const auto buffer = std::make_unique_for_overwrite<char[]>(kBlock);
    for (off_t offset = 0;;) {
        const ssize_t count = ::pread(fd_, buffer.get(), kBlock, offset);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        if (count == 0)
            break;
        offset += count;
        for (ssize_t done = 0; done < count;) {
            const ssize_t written = ::write(target, buffer.get() + done, static_cast<std::size_t>(count - done));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                fail(errno);
            }
            done += written;
        }
    }
    if (::fsync(target) != 0)
        fail(errno);
    if (::close(target) != 0)
        Fail(errno);
    ::close(std::exchange(fd_, -1));
    ::unlink(temporaryPath_.c_str());
    ForgetTemporary();
}

bool TOutputFile::SameFile(const std::string& output, const std::string& other)
{
    struct stat a {}, b {};
    const bool outputExists = ::stat(output.c_str(), &a) == 0;
    const bool otherExists = ::stat(other.c_str(), &b) == 0;
    if (outputExists && otherExists)
        return S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    if (outputExists || otherExists)
        return false;
    const auto [outputFolder, outputName] = SplitPath(output);
    const auto [otherFolder, otherName] = SplitPath(other);
    return outputName == otherName && ::stat(outputFolder.c_str(), &a) == 0 &&
           ::stat(otherFolder.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace quorvel
