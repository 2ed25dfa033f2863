// The floor of reading a large MP file: what any reader of it must do and
// nothing more. Reads FILE with pread in 1 MiB chunks on THREADS threads
// (each a byte range of the file, cut at line starts) and converts the
// first word of every line with std::from_chars; prints the number of lines
// and the sum of the values, so that no work can be left out.
//
// With "digits", a plain decimal (an optional minus, digits, an optional
// point and digits, then a space or the line's end) is converted by a loop
// over its digits and one division, exact where the digits fit in 53 bits
// and the power of ten in a double (Clinger's fast path: the same double as
// std::from_chars); every other word still goes to std::from_chars. Both
// modes print the same sum.
//
// Usage: parse-floor FILE THREADS [from_chars|digits]
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct TPart {
    std::uint64_t lines = 0;
    double sum = 0.0;
};

// The first byte of the line that holds `offset` or starts after it.
std::uint64_t LineStart(int fd, std::uint64_t offset, std::uint64_t size)
{
    if (offset == 0)
        return 0;
    char buffer[4096];
    for (std::uint64_t at = offset - 1; at < size;) {
        const ssize_t count = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(at));
        if (count <= 0)
            break;
        if (const void* feed = std::memchr(buffer, '\n', static_cast<std::size_t>(count)))
            return at + static_cast<std::uint64_t>(static_cast<const char*>(feed) - buffer) + 1;
        at += static_cast<std::uint64_t>(count);
    }
    return size;
}

// A plain decimal from `p` to a space or `end`, converted exactly; false
// for anything else.
bool ConvertDigits(const char* p, const char* end, double& value)
{
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const bool negative = p != end && *p == '-';
    p += negative;
    std::uint64_t mantissa = 0;
    int digits = 0;
    int fraction = 0;
    for (; p != end && static_cast<unsigned>(*p - '0') < 10; ++p, ++digits)
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    if (p != end && *p == '.')
        for (++p; p != end && static_cast<unsigned>(*p - '0') < 10; ++p, ++digits, ++fraction)
            mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    if ((p != end && *p != ' ' && *p != '\r') || digits == 0 || digits > 19 || fraction > 22 ||
        mantissa > (std::uint64_t{1} << 53))
        return false;
    const double magnitude = static_cast<double>(mantissa) / kPowers[fraction];
    value = negative ? -magnitude : magnitude;
    return true;
}

void Convert(int fd, std::uint64_t begin, std::uint64_t end, bool digits, TPart& part)
{
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    std::vector<char> buffer(2 * kChunk);
    std::size_t held = 0;
    for (std::uint64_t at = begin; at < end || held > 0;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, end - at));
        const ssize_t count = want > 0 ? ::pread(fd, buffer.data() + held, want, static_cast<off_t>(at)) : 0;
        if (count < 0) {
            std::perror("pread");
            std::exit(1);
        }
        at += static_cast<std::uint64_t>(count);
        const std::size_t size = held + static_cast<std::size_t>(count);
        const bool last = count == 0;
        std::size_t start = 0;
        for (;;) {
            const auto* feed = static_cast<const char*>(std::memchr(buffer.data() + start, '\n', size - start));
            if (!feed && !last)
                break;
            const char* line = buffer.data() + start;
            const char* stop = feed ? feed : buffer.data() + size;
            while (line < stop && *line == ' ')
                ++line;
            double value = 0.0;
            if ((digits && ConvertDigits(line, stop, value)) || std::from_chars(line, stop, value).ec == std::errc())
                part.sum += value;
            ++part.lines;
            start = static_cast<std::size_t>(stop - buffer.data()) + 1;
            if (!feed || start >= size)
                break;
        }
        if (last)
            break;
        held = start < size ? size - start : 0;
        std::memmove(buffer.data(), buffer.data() + start, held);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "digits") != 0 &&
                                 std::strcmp(argv[3], "from_chars") != 0)) {
        std::fputs("Usage: parse-floor FILE THREADS [from_chars|digits]\n", stderr);
        return 2;
    }
    const bool digits = argc == 4 && std::strcmp(argv[3], "digits") == 0;
    const int fd = ::open(argv[1], O_RDONLY);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    const int threads = std::max(1, std::atoi(argv[2]));
    std::vector<TPart> parts(static_cast<std::size_t>(threads));
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        const std::uint64_t begin = LineStart(fd, size * static_cast<std::uint64_t>(i) / threads, size);
        const std::uint64_t end = LineStart(fd, size * static_cast<std::uint64_t>(i + 1) / threads, size);
        workers.emplace_back(Convert, fd, begin, end, digits, std::ref(parts[static_cast<std::size_t>(i)]));
    }
    TPart total;
    for (int i = 0; i < threads; ++i) {
        workers[static_cast<std::size_t>(i)].join();
        total.lines += parts[static_cast<std::size_t>(i)].lines;
        total.sum += parts[static_cast<std::size_t>(i)].sum;
    }
    std::printf("%llu lines, sum %.17g\n", static_cast<unsigned long long>(total.lines), total.sum);
    return 0;
}
