// quorvel-plot: draws the figure of `quorvel-metrics --plot`. quorvel-metrics
// runs it once its table is complete, writes the figure's data to its
// standard input (TFigureRequest) and takes the figure file from its
// standard output. A program of its own, so that the table program loads
// none of cairo, Pango, fontconfig and GLib, and a figure that fails (out of
// memory, no thread for Pango, a crash in fontconfig) cannot take the table
// with it.
//
// Exit status: 0 with the figure on standard output and, on standard error,
// one line per warning about it; 1 with one line on standard error saying
// why there is no figure; 2 when run by hand (any argument, or a terminal
// as standard input).

#include "plot/TFigure.h"
#include "plot/TFigureRequest.h"

#include <glib.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

std::string ReadAll(int fd)
{
    // Straight into the string: the stack may be small (ulimit -s).
    constexpr std::size_t kChunk = 1 << 16;
    std::string bytes;
    for (;;) {
        const std::size_t size = bytes.size();
        bytes.resize(size + kChunk);
        const ssize_t got = ::read(fd, bytes.data() + size, kChunk);
        bytes.resize(size + static_cast<std::size_t>(got > 0 ? got : 0));
        if (got == 0)
            return bytes;
        if (got < 0 && errno != EINTR)
            throw std::runtime_error(std::string("cannot read the figure's data: ") + std::strerror(errno));
    }
}

void WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("cannot hand over the figure: ") + std::strerror(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Pango, fontconfig and cairo want more stack than a small limit
// (ulimit -s 64) leaves, and thread stacks are not bound by that limit: so
// under such a limit the figure is drawn on a thread with a stack of
// kDrawingStack, and the main thread only where no thread can be had. The
// threads the libraries start ("[pango] FcInit") get kLibraryStack, which
// is both more than a small limit and less address space (ulimit -v) than
// the usual 8 MiB.
constexpr std::size_t kDrawingStack = std::size_t{8} << 20;
constexpr std::size_t kLibraryStack = std::size_t{2} << 20;

struct TDrawing {
    std::string Request;
    quorvel::TFigure::TFile File;
    std::exception_ptr Error;

    void Run()
    {
        try {
            const quorvel::TFigureRequest request = quorvel::TFigureRequest::Decode(Request);
            Request = {};
            File = quorvel::TFigure::Render(request.Content, request.Page);
        } catch (...) {
            Error = std::current_exception();
        }
    }
};

// GLib's messages (Pango's, GLib's own): a warning means a figure that is
// not as it should be ("failed to create cairo scaled font, expect ugly
// output" when memory runs short), so the first one is kept and ends the
// run as a failure; an error ends the process anyway and is written as one
// plain line first, so that quorvel-metrics can name it.
std::mutex gMessageMutex;
std::string gFirstWarning;
// A warning that came when not even its text could be kept.
bool gWarningLost = false;

GLogWriterOutput KeepMessage(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) noexcept
{
    if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) == 0)
        return G_LOG_WRITER_HANDLED;
    std::string_view domain, message;
    for (gsize i = 0; i < count; ++i) {
        const std::string_view key = fields[i].key;
        if (key != "MESSAGE" && key != "GLIB_DOMAIN")
            continue;
        const char* value = static_cast<const char*>(fields[i].value);
        const std::string_view text = fields[i].length < 0 ? std::string_view(value)
                                                           : std::string_view(value, static_cast<std::size_t>(fields[i].length));
        (key == "MESSAGE" ? message : domain) = text;
    }
    if (level & G_LOG_LEVEL_ERROR) {
        // Written without allocating: memory may be what ran out.
        std::fprintf(stderr, "%.*s%s%.*s\n", static_cast<int>(domain.size()), domain.data(), domain.empty() ? "" : ": ",
                     static_cast<int>(message.size()), message.data());
        return G_LOG_WRITER_HANDLED;
    }
    const std::lock_guard<std::mutex> lock(gMessageMutex);
    if (gFirstWarning.empty() && !gWarningLost) {
        try {
            gFirstWarning.append(domain);
            gFirstWarning.append(domain.empty() ? "" : ": ");
            gFirstWarning.append(message);
        } catch (const std::bad_alloc&) {
            gWarningLost = true;
        }
    }
    return G_LOG_WRITER_HANDLED;
}

void SetLibraryStack()
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return;
    if (pthread_attr_setstacksize(&attributes, kLibraryStack) == 0)
        pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
}

void DrawWithRoomyStack(TDrawing& drawing)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < kDrawingStack) {
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) == 0) {
            pthread_t thread;
            const bool started = pthread_attr_setstacksize(&attributes, kDrawingStack) == 0 &&
                                 pthread_create(
                                     &thread, &attributes,
                                     [](void* data) -> void* {
                                         static_cast<TDrawing*>(data)->Run();
                                         return nullptr;
                                     },
                                     &drawing) == 0;
            pthread_attr_destroy(&attributes);
            if (started) {
                pthread_join(thread, nullptr);
                return;
            }
        }
    }
    drawing.Run();
}

} // namespace

int main(int argc, char**)
try {
    using namespace quorvel;
    if (argc > 1 || ::isatty(STDIN_FILENO) == 1) {
        std::fputs("quorvel-plot draws the figure of quorvel-metrics --plot, which runs it; it takes no arguments\n",
                   stderr);
        return 2;
    }
    // One malloc arena for every thread: the threads of Pango and
    // fontconfig then do not reserve 64 MiB of address space each, which a
    // limit on it (ulimit -v) would refuse.
    mallopt(M_ARENA_MAX, 1);
    SetLibraryStack();
    g_log_set_writer_func(KeepMessage, nullptr, nullptr);
    TDrawing drawing;
    drawing.Request = ReadAll(STDIN_FILENO);
    DrawWithRoomyStack(drawing);
    if (drawing.Error)
        std::rethrow_exception(drawing.Error);
    {
        const std::lock_guard<std::mutex> lock(gMessageMutex);
        if (gWarningLost)
            throw std::bad_alloc();
        if (!gFirstWarning.empty())
            throw std::runtime_error(gFirstWarning);
    }
    if (!drawing.File.Warning.empty())
        std::fprintf(stderr, "%s\n", drawing.File.Warning.c_str());
    WriteAll(STDOUT_FILENO, drawing.File.Bytes);
    return 0;
} catch (const std::bad_alloc&) {
    std::fputs("out of memory\n", stderr);
    return 1;
} catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
}
