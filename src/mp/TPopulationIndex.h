#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace quorvel {

// Where the population blocks of an MP file lie, found in the file's text
// without converting a number, so that the blocks can then be read in any
// order (name order, for sums formed in that order) and by several threads.
//
// Only a plain section is indexed: year lines ended by a block header, then
// one block per patch, each naming another patch, each with all its value
// lines, none longer than a block reader keeps. Anything else (a file that
// ends early, a block that names no patch or a patch a second time, a
// line too long) is left to TMPParser, which reports it as it always does;
// Scan then returns false.
class TPopulationIndex {
public:
    // Copies up to `capacity` bytes of the section from `offset` on to
    // `destination` and returns how many; 0 at its end. May throw.
    using TRead = std::function<std::size_t(char* destination, std::size_t capacity, std::uint64_t offset)>;
    // The value lines of one block: from the line after its header up to
    // and including the line feed of its last value line.
    struct TBlock {
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
    };

    // Who waits for the blocks while they are found; both optional, both
    // called on the scanning thread.
    struct TListener {
        // The year lines are counted: GetYearCount holds from now on.
        std::function<void()> Years;
        // The block of the patch at place `rank` in name order is complete:
        // GetBlock(rank) holds from now on.
        std::function<void(std::size_t rank)> Block;
    };

    // An index for `patchCount` patches (the number of blocks); not filled
    // before Scan.
    explicit TPopulationIndex(std::size_t patchCount);

    // Reads the section (the text after the "Pop. ALL" line, to the end of
    // the file) once from the front; false when it is not plain.
    // `rankOfNumber[n - 1]` is the place in name order of the patch of patch
    // number n; fewer places than numbers when two patch lines share a name.
    bool Scan(const TRead& read, std::span<const std::size_t> rankOfNumber, const TListener& listener = {});

    // The number of year lines, which is the number of value lines of
    // every block; at least 1.
    std::size_t GetYearCount() const { return yearCount_; }
    // The block of the patch at place `rank` in name order.
    const TBlock& GetBlock(std::size_t rank) const { return blocks_[rank]; }

    // The populations in `text`, a piece of whole lines of a block (as
    // GetBlock places it): the first word of each value line, converted as
    // TBlockReader converts it, stored from values[0] on until the text or
    // the values end. Returns how many it stored. Only the block's last
    // piece may end without a line feed.
    static std::size_t ReadValues(std::string_view text, std::span<double> values);

private:
    class TScanner;
    std::size_t yearCount_ = 0;
    std::vector<TBlock> blocks_;
};

} // namespace quorvel
