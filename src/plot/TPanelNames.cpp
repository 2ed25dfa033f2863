/*
 * Holds the known and default panel names as statics built on first use, and checks a
 * comma-separated list against them. Parse splits the list at each comma and throws
 * std::invalid_argument for an empty piece, an unknown name (the message lists all known names) or
 * a name given twice. So "path,,area", "path," and "" are all refused.
 */
#include "plot/TPanelNames.h"

#include <algorithm>
#include <stdexcept>

namespace quorvel {

const std::vector<std::string>& TPanelNames::All()
{
    static const std::vector<std::string> names{"path", "shift", "along", "edges", "area", "rate", "diff"};
    return names;
}

const std::vector<std::string>& TPanelNames::Default()
{
    static const std::vector<std::string> names{"path", "shift", "area"};
    return names;
}

std::vector<std::string> TPanelNames::Parse(std::string_view list)
{
    std::vector<std::string> panels;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = list.find(',', start);
        const std::string name(list.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                  : comma - start));
        if (name.empty())
            throw std::invalid_argument("an empty panel name in \"" + std::string(list) + "\"");
        if (std::find(All().begin(), All().end(), name) == All().end()) {
            std::string known;
            for (const std::string& one : All())
                known += (known.empty() ? "" : ", ") + one;
            throw std::invalid_argument("no panel \"" + name + "\" (panels: " + known + ")");
        }
        if (std::find(panels.begin(), panels.end(), name) != panels.end())
            throw std::invalid_argument("panel \"" + name + "\" is asked for twice");
        panels.push_back(name);
        // The last piece has no comma after it; otherwise start moves just past the comma to the
        // next piece.
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return panels;
}

} // namespace quorvel
