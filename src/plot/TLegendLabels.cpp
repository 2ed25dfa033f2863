#include "plot/TLegendLabels.h"

#include <cstddef>
#include <map>
#include <string_view>

namespace quorvel {

namespace {

// The components of a path; repeated slashes separate like one.
std::vector<std::string_view> Components(std::string_view path)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

// The last `count` components, or the whole path when that is all of them.
std::string Suffix(const std::string& path, const std::vector<std::string_view>& parts, std::size_t count)
{
    if (count >= parts.size())
        return path == "-" ? "standard input" : path;
    std::string suffix;
    for (std::size_t i = parts.size() - count; i < parts.size(); ++i) {
        if (!suffix.empty())
            suffix += '/';
        suffix += parts[i];
    }
    return suffix;
}

} // namespace

std::vector<std::string> TLegendLabels::Make(const std::vector<std::string>& paths)
{
    std::vector<std::vector<std::string_view>> parts;
    parts.reserve(paths.size());
    for (const std::string& path : paths)
        parts.push_back(Components(path));
    std::vector<std::size_t> counts(paths.size(), 1);
    std::vector<std::string> labels(paths.size());
    // Only labels that clash grow, one component at a time, so every
    // label stays as short as its own clashes allow.
    for (bool grown = true; grown;) {
        grown = false;
        std::map<std::string, std::vector<std::size_t>> holders;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            labels[i] = Suffix(paths[i], parts[i], counts[i]);
            holders[labels[i]].push_back(i);
        }
        for (const auto& [label, indices] : holders) {
            if (indices.size() < 2)
                continue;
            for (const std::size_t i : indices) {
                if (counts[i] < parts[i].size()) {
                    ++counts[i];
                    grown = true;
                }
            }
        }
    }
    // What still clashes is one path given again.
    std::map<std::string, std::size_t> seen;
    for (std::string& label : labels) {
        const std::size_t times = ++seen[label];
        if (times > 1)
            label += " (" + std::to_string(times) + ")";
    }
    return labels;
}

} // namespace quorvel
