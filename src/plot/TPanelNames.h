#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The panels a figure can show, by the names --panels takes.
class TPanelNames {
public:
    // In the order of the figure's letters when all are asked for.
    static const std::vector<std::string>& All();
    static const std::vector<std::string>& Default(); // path, shift, area

    // "path,shift" -> {"path", "shift"}; throws std::invalid_argument with a
    // one-line reason for an unknown or repeated name or an empty list.
    static std::vector<std::string> Parse(std::string_view list);
};

} // namespace quorvel
