// The least work any program that analyses MP files must do: read every
// file and convert every population value of its population section. The
// floor of bench/metrics-floor.sh, against which quorvel-metrics is timed.
//
// Each file is read whole into a buffer its thread reuses; the population
// section starts at the first block header ("Pop." at the start of a line)
// after the "Pop. ALL" line, whose year lines are passed over in one search.
// From there every line that is not a block header is a value line, and its
// first word is converted with std::from_chars, up to the first line that
// is neither. Nothing else: no patch list,
// no checks, no storage. The count and sum of the values are printed, so
// that the conversions cannot be optimised away.
//
// Usage: metrics-floor [--jobs N] FILE...

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct TTally {
    std::uint64_t values = 0;
    double sum = 0.0;
    bool failed = false;
};

// Reads the whole file into `buffer`, growing it when needed; false on error.
bool ReadWhole(const char* path, std::unique_ptr<char[]>& buffer, std::size_t& capacity, std::size_t& size)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status{};
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        return false;
    }
    const auto wanted = static_cast<std::size_t>(status.st_size) + 1;
    if (wanted > capacity) {
        buffer = std::make_unique_for_overwrite<char[]>(wanted);
        capacity = wanted;
    }
    size = 0;
    for (;;) {
        const ssize_t count = ::read(fd, buffer.get() + size, capacity - size);
        if (count < 0) {
            ::close(fd);
            return false;
        }
        if (count == 0)
            break;
        size += static_cast<std::size_t>(count);
        if (size == capacity) { // the file grew: read on in a larger buffer
            auto bigger = std::make_unique_for_overwrite<char[]>(2 * capacity);
            std::memcpy(bigger.get(), buffer.get(), size);
            buffer = std::move(bigger);
            capacity *= 2;
        }
    }
    ::close(fd);
    return true;
}

void ConvertPopulations(std::string_view text, TTally& tally)
{
    const std::size_t all = text.find("Pop. ALL");
    if (all == std::string_view::npos)
        return;
    std::size_t at = text.find("\nPop.", all + 8);
    if (at == std::string_view::npos)
        return;
    ++at;
    const char* p = text.data() + at;
    const char* const end = text.data() + text.size();
    while (p < end) {
        const char* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* const lineEnd = feed ? feed : end;
        if (*p != 'P') {
            while (p < lineEnd && *p == ' ')
                ++p;
            double value = 0.0;
            // The first line that is neither a header nor a value (the
            // "Occupancy" section of the files bench/models.sh makes) ends
            // the population section.
            if (std::from_chars(p, lineEnd, value).ec != std::errc())
                return;
            ++tally.values;
            tally.sum += value;
        }
        p = lineEnd + 1;
    }
}

} // namespace

int main(int argc, char** argv)
{
    unsigned jobs = 1;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--jobs") == 0) {
        jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[2])));
        first = 3;
    }
    std::vector<const char*> files(argv + first, argv + argc);
    std::atomic<std::size_t> next{0};
    std::vector<TTally> tallies(jobs);
    auto work = [&](TTally& tally) {
        std::unique_ptr<char[]> buffer;
        std::size_t capacity = 0;
        std::size_t size = 0;
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < files.size();) {
            if (!ReadWhole(files[i], buffer, capacity, size)) {
                std::fprintf(stderr, "metrics-floor: cannot read %s\n", files[i]);
                tally.failed = true;
                continue;
            }
            ConvertPopulations(std::string_view(buffer.get(), size), tally);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned j = 1; j < jobs; ++j)
        threads.emplace_back(work, std::ref(tallies[j]));
    work(tallies[0]);
    for (std::thread& thread : threads)
        thread.join();
    TTally total;
    for (const TTally& tally : tallies) {
        total.values += tally.values;
        total.sum += tally.sum;
        total.failed = total.failed || tally.failed;
    }
    std::printf("files %zu values %llu sum %.17g\n", files.size(), static_cast<unsigned long long>(total.values),
                total.sum);
    return total.failed ? 1 : 0;
}
