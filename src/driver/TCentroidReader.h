#pragma once

#include "model/TCentroids.h"
#include "model/TYear.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quorvel {

// Reads an MP file straight to what the command-line run reports: the
// number of patches, before and after cleaning, the resolution and the
// population-weighted centroid of every year.
//
// The centroids need each year's sums formed in name order, while the
// blocks of a file come in the order of their patch numbers. Holding every
// population until the last block is read (hundreds of megabytes of fresh
// memory for a large model, which the kernel must zero first) is the price
// only for input that cannot be read twice: of a regular file, the
// population section is indexed (TPopulationIndex) and its blocks are then
// read in name order by every core, each block's populations added to the
// sums and let go. Anything unusual in the section, and input that is no
// regular file, takes the general reader (TMPParser), so that results and
// messages stay those of TMPParser::LoadMP, TCentroidTools::CleanPatches
// and WeightedMeans.
class TCentroidReader {
public:
    struct TResult {
        std::int32_t NumPatches = 0; // as loaded
        std::int32_t NumKept = 0;    // after cleaning; NumPatches without it
        // Some patch holds a year (before cleaning): false for a file whose
        // patch list no population section follows.
        bool HasYears = false;
        double Resolution = 1.0;
        std::unique_ptr<TCentroids> Centroids;
        // The blocks were indexed and read in name order; false when the
        // general reader held every population instead.
        bool Indexed = false;
    };

    // A population section of fewer bytes goes to the general reader: one
    // pass, and its populations take little memory.
    static constexpr std::uint64_t kIndexFrom = std::uint64_t{16} << 20;

    // `threshold` above 0 drops the patches that CleanPatches drops. Throws
    // what TMPParser::LoadMP throws. `indexFrom` replaces kIndexFrom.
    static TResult Read(const std::string& fileName, TYear startYear, std::int32_t threshold,
                        std::uint64_t indexFrom = kIndexFrom);
};

} // namespace quorvel
