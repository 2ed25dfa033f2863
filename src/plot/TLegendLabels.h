#pragma once

#include <string>
#include <vector>

namespace quorvel {

// Names for files in a legend: as short as possible, never the same for
// two files.
class TLegendLabels {
public:
    // For each path, the shortest suffix of whole path components that no
    // other path shares: "runs/A/out.mp" and "runs/B/out.mp" give "A/out.mp"
    // and "B/out.mp", "other.mp" stays "other.mp". A path that needs all
    // its components is shown as given. A path given more than once gets
    // " (2)", " (3)", ... on its later labels; "-" is "standard input".
    static std::vector<std::string> Make(const std::vector<std::string>& paths);
};

} // namespace quorvel
