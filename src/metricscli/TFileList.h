#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// File lists of any length for quorvel-metrics: reading a list of paths
// (--files-from) and taking one shard of it (--shard K/N).
class TFileList {
public:
    // One of N nearly equal, contiguous slices of a list, counted from 1.
    struct TShard {
        std::size_t Index = 1;
        std::size_t Count = 1;

        // "K/N" with integers 1 <= K <= N; throws std::invalid_argument with
        // a one-line reason otherwise.
        static TShard Parse(std::string_view text);
        friend bool operator==(const TShard&, const TShard&) = default;
    };

    // The longest line of a list, line end aside: the longest path
    // (PATH_MAX less its NUL) and a carriage return.
    static constexpr std::size_t kMaxLine = 4096;

    // One path per line, exactly as written except that a line's final
    // carriage return is dropped (lists written with CR LF line ends) and
    // empty lines are skipped. The last line needs no line end. A line
    // longer than kMaxLine or holding a NUL byte (no list of paths: a
    // binary file, /dev/zero) throws std::invalid_argument "line N ...";
    // a read error leaves in.bad() set.
    static std::vector<std::string> Read(std::istream& in);

    // Positions [first, last) of the shard's files in a list of `total`:
    // slice K holds positions floor((K-1) total / N) up to floor(K total / N),
    // so the slices follow one another, cover the list once, and their sizes
    // differ by at most one (some are empty when total < N).
    static std::pair<std::size_t, std::size_t> ShardRange(std::size_t total, const TShard& shard);

    // The shard's files, in list order.
    static std::vector<std::string> Select(std::vector<std::string> files, const TShard& shard);
};

} // namespace quorvel
