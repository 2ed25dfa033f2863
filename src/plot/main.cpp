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

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

std::string ReadAll(int fd)
{
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            return bytes;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("cannot read the figure's data: ") + std::strerror(errno));
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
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

} // namespace

int main(int argc, char**)
try {
    using namespace quorvel;
    if (argc > 1 || ::isatty(STDIN_FILENO) == 1) {
        std::fputs("quorvel-plot draws the figure of quorvel-metrics --plot, which runs it; it takes no arguments\n",
                   stderr);
        return 2;
    }
    TFigure::TFile file;
    {
        const TFigureRequest request = TFigureRequest::Decode(ReadAll(STDIN_FILENO));
        file = TFigure::Render(request.Content, request.Page);
    }
    if (!file.Warning.empty())
        std::fprintf(stderr, "%s\n", file.Warning.c_str());
    WriteAll(STDOUT_FILENO, file.Bytes);
    return 0;
} catch (const std::bad_alloc&) {
    std::fputs("out of memory\n", stderr);
    return 1;
} catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
}
