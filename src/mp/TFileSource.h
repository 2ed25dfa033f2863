#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorvel {

// An open MP file read through its descriptor, as the source of a
// TLineReader.
//
// On a pipe, FIFO, socket or terminal a read can wait for as long as the
// writer likes. There every read first waits with poll() for the input or a
// wake-up, so that another thread can end a wait that is no longer wanted
// (Interrupt) instead of being held until the writer closes.
//
// Errors are std::runtime_error naming the file: "cannot open MP file
// "NAME": REASON" and "cannot read MP file "NAME": REASON", the name quoted
// as TMessageText does.
class TFileSource {
public:
    // Opens `path` for reading; a folder is an error.
    static std::shared_ptr<TFileSource> Open(const std::string& path);
    // Takes over `fd`, already open for reading; `name` names it in messages.
    TFileSource(int fd, std::string name);
    ~TFileSource();
    TFileSource(const TFileSource&) = delete;
    TFileSource& operator=(const TFileSource&) = delete;

    // Copies up to `capacity` bytes to `destination` and returns how many;
    // 0 at the end of the input. After Interrupt, throws instead of waiting.
    std::size_t Read(char* destination, std::size_t capacity);
    // The first `count` bytes still to be read (fewer at the end of the
    // input), without consuming them: Read hands them out first.
    std::string_view Peek(std::size_t count);

    // From any thread: a Read waiting for input, or the next Read, throws.
    void Interrupt();
    // The interrupt a TLineReader over `file` takes: Interrupt, or none
    // when no read can wait.
    static std::function<void()> InterruptOf(const std::shared_ptr<TFileSource>& file);
    // Reading works again after an Interrupt.
    void ClearInterrupt();

    // Whether a read may wait for a writer (not a regular file); only then
    // does Interrupt do anything a reader needs.
    bool MayWait() const { return wakeFd_ >= 0; }
    const std::string& GetName() const { return name_; }
    // The open descriptor, still owned by this source (to map the file).
    int GetDescriptor() const { return fd_; }
    // A message "cannot read MP file "NAME": reason".
    std::string ReadError(std::string_view reason) const;

private:
    std::size_t ReadDescriptor(char* destination, std::size_t capacity);
    void WaitForInput();

    int fd_;
    std::string name_;
    // An eventfd that Interrupt makes readable; only for descriptors that
    // may wait, -1 for regular files.
    int wakeFd_ = -1;
    std::atomic<bool> interrupted_{false};
    std::string peeked_;
};

} // namespace quorvel
