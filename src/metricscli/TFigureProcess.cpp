#include "metricscli/TFigureProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace quorvel {

namespace {

constexpr const char* kProgramName = "quorvel-plot";
// Of the program's standard error only the end is kept: the reason for a
// failure is its last line.
constexpr std::size_t kMaxMessageBytes = 1 << 16;
constexpr std::size_t kMaxReasonBytes = 400;

[[noreturn]] void Fail(const std::string& what, int error)
{
    throw std::runtime_error(what + ": " + std::strerror(error));
}

// A descriptor, closed with its owner.
class TDescriptor {
public:
    TDescriptor() = default;
    explicit TDescriptor(int fd) : fd_(fd) {}
    ~TDescriptor() { Close(); }
    TDescriptor(TDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TDescriptor& operator=(TDescriptor&& other) noexcept
    {
        if (this != &other) {
            Close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }

    int Get() const { return fd_; }
    bool Open() const { return fd_ >= 0; }
    void Close()
    {
        if (fd_ >= 0)
            ::close(std::exchange(fd_, -1));
    }

private:
    int fd_ = -1;
};

// The child's end of a channel, above 0, 1 and 2: the child's dup2 onto
// those then never overwrites another of its ends, even when this process
// runs with some of 0, 1, 2 closed.
TDescriptor AboveStandard(int fd)
{
    if (fd > STDERR_FILENO)
        return TDescriptor(fd);
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    ::close(fd);
    if (moved < 0)
        Fail("cannot connect to " + std::string(kProgramName), error);
    return TDescriptor(moved);
}

struct TChannel {
    TDescriptor Parent, Child;
};

// Standard input is a socket, so that writing to a program that died early
// gives EPIPE instead of SIGPIPE (MSG_NOSIGNAL), whatever this process does
// with that signal.
TChannel InputChannel()
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        Fail("cannot connect to " + std::string(kProgramName), errno);
    TChannel channel{TDescriptor(fds[0]), TDescriptor()};
    channel.Child = AboveStandard(fds[1]);
    return channel;
}

TChannel OutputChannel()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        Fail("cannot connect to " + std::string(kProgramName), errno);
    TChannel channel{TDescriptor(fds[0]), TDescriptor()};
    channel.Child = AboveStandard(fds[1]);
    return channel;
}

// A started child, killed and reaped when left before it ended (an
// exception while its output is read).
class TChild {
public:
    explicit TChild(pid_t pid) : pid_(pid) {}
    ~TChild()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    // The status of waitpid; throws when it cannot be had.
    int Wait()
    {
        int status = 0;
        pid_t waited = -1;
        while ((waited = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
        }
        const int error = errno;
        pid_ = -1;
        if (waited < 0)
            Fail("cannot learn how " + std::string(kProgramName) + " ended", error);
        return status;
    }

private:
    pid_t pid_;
};

// A SIGCHLD ignored by whoever started this process would reap the child
// before its status could be read: the default is restored for it.
void KeepChildStatus()
{
    struct sigaction current {};
    if (::sigaction(SIGCHLD, nullptr, &current) == 0 &&
        (current.sa_handler == SIG_IGN || (current.sa_flags & SA_NOCLDWAIT) != 0)) {
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        ::sigaction(SIGCHLD, &standard, nullptr);
    }
}

pid_t Spawn(const std::string& program, const TChannel& input, const TChannel& output, const TChannel& errors)
{
    KeepChildStatus();
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        throw std::bad_alloc();
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        throw std::bad_alloc();
    }
    // The child's ends are close-on-exec; dup2 gives the copies on 0, 1, 2
    // without that flag.
    int error = posix_spawn_file_actions_adddup2(&actions, input.Child.Get(), STDIN_FILENO);
    if (error == 0)
        error = posix_spawn_file_actions_adddup2(&actions, output.Child.Get(), STDOUT_FILENO);
    if (error == 0)
        error = posix_spawn_file_actions_adddup2(&actions, errors.Child.Get(), STDERR_FILENO);
    // Signals this process blocks for a moment (TOutputFile) stay deliverable to the child.
    sigset_t none;
    sigemptyset(&none);
    if (error == 0)
        error = posix_spawnattr_setsigmask(&attributes, &none);
    if (error == 0)
        error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    std::string name = kProgramName;
    char* argv[] = {name.data(), nullptr};
    if (error == 0)
        error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        Fail("cannot run " + program, error);
    return pid;
}

void SetNonBlocking(const TDescriptor& fd)
{
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags | O_NONBLOCK) < 0)
        Fail("cannot connect to " + std::string(kProgramName), errno);
}

// Appends what `fd` has now to `to`, keeping at most `keep` bytes of its
// end; closes `fd` at the end of its data.
void Drain(TDescriptor& fd, std::string& to, std::size_t keep)
{
    // Read straight into the string: a buffer on the stack would not do
    // under a small stack limit (ulimit -s).
    constexpr std::size_t kChunk = 1 << 16;
    for (;;) {
        const std::size_t size = to.size();
        to.resize(size + kChunk);
        const ssize_t got = ::read(fd.Get(), to.data() + size, kChunk);
        to.resize(size + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got > 0) {
            if (to.size() > keep)
                to.erase(0, to.size() - keep);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (got < 0)
            Fail("cannot read from " + std::string(kProgramName), errno);
        fd.Close();
        return;
    }
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty())
            lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::string Shortened(std::string line)
{
    if (line.size() > kMaxReasonBytes)
        line = line.substr(0, kMaxReasonBytes) + "...";
    return line;
}

} // namespace

std::string TFigureProcess::ProgramPath()
{
    std::string path(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0)
            Fail(std::string("cannot find ") + kProgramName + ": /proc/self/exe", errno);
        // A result that fills the buffer may be cut short.
        if (static_cast<std::size_t>(length) < path.size()) {
            path.resize(static_cast<std::size_t>(length));
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/" + kProgramName;
}

TFigureProcess::TResult TFigureProcess::Run(const std::string& program, std::string_view request)
{
    TChannel input = InputChannel();
    TChannel output = OutputChannel();
    TChannel errors = OutputChannel();
    TChild child(Spawn(program, input, output, errors));
    input.Child.Close();
    output.Child.Close();
    errors.Child.Close();
    SetNonBlocking(input.Parent);
    SetNonBlocking(output.Parent);
    SetNonBlocking(errors.Parent);

    // The request goes in while the figure and the messages come out, so
    // that neither side waits for the other whatever it writes first.
    TResult result;
    std::string messages;
    if (request.empty())
        input.Parent.Close();
    while (output.Parent.Open() || errors.Parent.Open()) {
        pollfd polled[3];
        nfds_t count = 0;
        auto watch = [&](const TDescriptor& fd, short events) {
            if (fd.Open())
                polled[count++] = pollfd{fd.Get(), events, 0};
        };
        watch(input.Parent, POLLOUT);
        watch(output.Parent, POLLIN);
        watch(errors.Parent, POLLIN);
        if (::poll(polled, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            Fail("cannot wait for " + std::string(kProgramName), errno);
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (polled[i].revents == 0)
                continue;
            if (polled[i].fd == input.Parent.Get()) {
                const ssize_t sent =
                    ::send(input.Parent.Get(), request.data(), std::min<std::size_t>(request.size(), 1 << 16),
                           MSG_NOSIGNAL);
                if (sent > 0)
                    request.remove_prefix(static_cast<std::size_t>(sent));
                else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    request = {}; // it stopped reading: its status says why
                if (request.empty())
                    input.Parent.Close();
            } else if (polled[i].fd == output.Parent.Get()) {
                Drain(output.Parent, result.Figure, std::string::npos);
            } else {
                Drain(errors.Parent, messages, kMaxMessageBytes);
            }
        }
    }
    input.Parent.Close();
    const int status = child.Wait();

    std::vector<std::string> lines = Lines(messages);
    const std::string last = lines.empty() ? std::string() : Shortened(lines.back());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        if (result.Figure.empty())
            throw std::runtime_error(std::string(kProgramName) + " gave no figure");
        result.Warnings = std::move(lines);
        return result;
    }
    if (WIFSIGNALED(status)) {
        const int number = WTERMSIG(status);
        throw std::runtime_error(std::string(kProgramName) + " was killed by signal " + std::to_string(number) + " (" +
                                 ::strsignal(number) + ")" + (last.empty() ? "" : " after: " + last));
    }
    if (!last.empty())
        throw std::runtime_error(last);
    throw std::runtime_error(std::string(kProgramName) + " ended with status " + std::to_string(WEXITSTATUS(status)));
}

} // namespace quorvel
