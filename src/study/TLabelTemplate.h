#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// A path template such as "runs/{scenario}/rep{replicate}.mp" that names
// parts of a model's path (--label). A field {name} stands for one or more
// characters other than '/'; everything else stands for itself. When fields
// could split a path in more than one way, each takes as few characters as
// it can, from the left.
class TLabelTemplate {
public:
    // Throws std::invalid_argument with a one-line reason for a template
    // without field, a '{' without '}', a '}' without '{', a field name that
    // is not letters, digits and '_', a name given twice, and the names
    // "file" and "year", which are columns already.
    explicit TLabelTemplate(std::string_view text);

    const std::string& Text() const { return text_; }
    // The field names in the order they appear.
    const std::vector<std::string>& Names() const { return names_; }

    // The values of the fields, in the order of Names, when `path` matches:
    // the whole path, or, for a template not starting with '/', the end of
    // the path after a '/'. A ".gz" ending is allowed after what the
    // template matches.
    std::optional<std::vector<std::string>> Match(std::string_view path) const;

private:
    bool MatchFrom(std::size_t part, std::string_view rest, std::vector<std::string>& values) const;
    std::optional<std::vector<std::string>> MatchWhole(std::string_view path) const;

    std::string text_;
    std::vector<std::string> names_;
    // Literal text before each field, and the text after the last.
    std::vector<std::string> literals_;
};

} // namespace quorvel
