/*
 * Reads an MP file through a POSIX descriptor that the source owns and closes when it is
 * destroyed. A descriptor that is neither a regular file nor a block device also gets a
 * non-blocking eventfd. Every read of such a descriptor first goes through WaitForInput, which
 * polls the file and the eventfd together, so an Interrupt from another thread can end the wait by
 * setting an atomic flag and making the eventfd readable. Peek keeps bytes in peeked_, and Read
 * hands these out before it reads the descriptor again; ClearInterrupt drains the eventfd and
 * clears the flag.
 */
#include "mp/TFileSource.h"

#include "mp/TMessageText.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

namespace quorvel {

std::shared_ptr<TFileSource> TFileSource::Open(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open MP file " + TMessageText::Quote(path) + ": " + std::strerror(errno));
    // The source takes over the descriptor before the folder check, so the throw below closes it
    // through the destructor. If fstat fails, the file is accepted as it is.
    auto source = std::make_shared<TFileSource>(fd, path);
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode))
        throw std::runtime_error(source->ReadError(std::strerror(EISDIR)));
    return source;
}

TFileSource::TFileSource(int fd, std::string name) : fd_(fd), name_(std::move(name))
{
    struct stat status {};
    // If fstat fails, the descriptor is treated as one that may wait.
    const bool regular = ::fstat(fd_, &status) == 0 && (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode));
    if (!regular) {
        wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd_ < 0) {
            const int error = errno;
            ::close(fd_);
            if (error == ENOMEM)
                throw std::bad_alloc();
            throw std::runtime_error(ReadError(std::strerror(error)));
        }
    }
}

TFileSource::~TFileSource()
{
    ::close(fd_);
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

std::string TFileSource::ReadError(std::string_view reason) const
{
    return "cannot read MP file " + TMessageText::Quote(name_) + ": " + std::string(reason);
}

void TFileSource::Interrupt()
{
    // The flag is set before the eventfd is written, so a poll woken by the write finds it set.
    interrupted_.store(true);
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        // Cannot fail short of the counter's overflow; the flag is set anyway.
        [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
    }
}

std::function<void()> TFileSource::InterruptOf(const std::shared_ptr<TFileSource>& file)
{
    if (!file->MayWait())
        return nullptr;
    // The lambda holds the shared_ptr, which keeps the source alive as long as anyone keeps the
    // interrupt.
    return [file] { file->Interrupt(); };
}

void TFileSource::ClearInterrupt()
{
    if (wakeFd_ >= 0) {
        std::uint64_t count = 0;
        // Reading an eventfd resets its counter to zero. Because the eventfd is non-blocking, this
        // returns at once when nothing was written.
        [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &count, sizeof count);
    }
    interrupted_.store(false);
}

void TFileSource::WaitForInput()
{
    for (;;) {
        // The flag is checked before every poll, so an interrupt made before the call or during a
        // poll is reported here.
        if (interrupted_.load())
            throw std::runtime_error(ReadError("reading was interrupted"));
        if (wakeFd_ < 0)
            return;
        pollfd waits[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(ReadError(std::strerror(errno)));
        }
        // The eventfd stays readable until ClearInterrupt, so this loops straight back to the
        // throw above.
        if (waits[1].revents != 0)
            continue; // the flag is set: reported above
        if (waits[0].revents != 0)
            return; // input, end of input or an error that read reports
    }
}

std::size_t TFileSource::ReadDescriptor(char* destination, std::size_t capacity)
{
    for (;;) {
        WaitForInput();
        const ssize_t count = ::read(fd_, destination, capacity);
        if (count >= 0)
            return static_cast<std::size_t>(count);
        // EAGAIN: a descriptor left non-blocking by whoever opened it.
        if (errno != EINTR && errno != EAGAIN)
            throw std::runtime_error(ReadError(std::strerror(errno)));
    }
}

std::size_t TFileSource::Read(char* destination, std::size_t capacity)
{
    if (!peeked_.empty()) {
        // Peeked bytes are never mixed with new ones in one call. For example, with 3 bytes peeked
        // and a capacity of 10, Read returns just those 3.
        const std::size_t count = std::min(capacity, peeked_.size());
        std::memcpy(destination, peeked_.data(), count);
        peeked_.erase(0, count);
        return count;
    }
    return ReadDescriptor(destination, capacity);
}

std::string_view TFileSource::Peek(std::size_t count)
{
    while (peeked_.size() < count) {
        char bytes[64];
        // Asks only for the bytes still missing, so Peek never consumes input beyond `count`. A
        // return of 0 ends the loop at the end of input.
        const std::size_t got = ReadDescriptor(bytes, std::min(sizeof bytes, count - peeked_.size()));
        if (got == 0)
            break;
        peeked_.append(bytes, got);
    }
    return std::string_view(peeked_).substr(0, count);
}

} // namespace quorvel
