/*
 * Parses a label template into alternating literal pieces and field names, and matches paths
 * against it. The constructor splits the text so that literals_ always holds one more entry than
 * names_: literals_[k] is the text before field k, and the last entry is the text after the final
 * field. MatchFrom walks these pieces recursively, trying each field at growing lengths up to the
 * next '/', and backtracks when the rest fails. MatchWhole tries the full path and then each tail
 * after a '/'. Match tries first with a trailing ".gz" removed.
 */
#include "study/TLabelTemplate.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace quorvel {

TLabelTemplate::TLabelTemplate(std::string_view text) : text_(text)
{
    std::string literal;
    // A single pass: each field body is skipped by setting i to its '}', so any '}' reached here
    // has no '{' before it.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '}')
            throw std::invalid_argument("the label template \"" + text_ + "\" has a '}' without '{' at position " +
                                        std::to_string(i + 1));
        if (text[i] != '{') {
            literal += text[i];
            continue;
        }
        const std::size_t close = text.find('}', i);
        if (close == std::string_view::npos)
            throw std::invalid_argument("the label template \"" + text_ + "\" has a '{' without '}' at position " +
                                        std::to_string(i + 1));
        // A '{' inside a field, as in "{a{b}", ends up in the name "a{b" and is rejected by the
        // character check below.
        const std::string name(text.substr(i + 1, close - i - 1));
        const bool valid = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
        });
        if (!valid)
            throw std::invalid_argument("the label template \"" + text_ + "\" has a field {" + name +
                                        "}: a field name is letters, digits and _");
        if (name == "file" || name == "year")
            throw std::invalid_argument("the label template \"" + text_ + "\" names a field {" + name +
                                        "}, which is a column of the table already");
        if (std::find(names_.begin(), names_.end(), name) != names_.end())
            throw std::invalid_argument("the label template \"" + text_ + "\" names the field {" + name +
                                        "} twice");
        // Pushing the literal before the field's name keeps literals_[k] aligned with names_[k].
        literals_.push_back(std::move(literal));
        literal.clear();
        names_.push_back(name);
        i = close;
    }
    // The text after the last field, possibly empty, completes the invariant literals_.size() ==
    // names_.size() + 1.
    literals_.push_back(std::move(literal));
    if (names_.empty())
        throw std::invalid_argument("the label template \"" + text_ +
                                    "\" names no field; write the parts of the path to name as {name}");
}

// On failure, values is back at the size it had on entry, because each tried value is popped
// before the next length is tried. Example: template "rep{r}.mp" and rest "rep12.mp": "rep"
// matches, "1" leaves "2.mp", which does not start with ".mp"; "12" leaves ".mp", which matches
// with nothing left.
bool TLabelTemplate::MatchFrom(std::size_t part, std::string_view rest, std::vector<std::string>& values) const
{
    const std::string& literal = literals_[part];
    if (rest.substr(0, literal.size()) != literal)
        return false;
    rest.remove_prefix(literal.size());
    if (part == names_.size())
        return rest.empty();
    // The field: one or more characters up to the next '/', the shortest
    // that lets the rest match first.
    const std::size_t limit = std::min(rest.find('/'), rest.size());
    for (std::size_t length = 1; length <= limit; ++length) {
        values.emplace_back(rest.substr(0, length));
        if (MatchFrom(part + 1, rest.substr(length), values))
            return true;
        values.pop_back();
    }
    return false;
}

std::optional<std::vector<std::string>> TLabelTemplate::MatchWhole(std::string_view path) const
{
    std::vector<std::string> values;
    if (MatchFrom(0, path, values))
        return values;
    // A template that starts with '/' must match the path from its first character.
    if (!text_.empty() && text_.front() == '/')
        return std::nullopt;
    // Tails are tried from the left, so the longest matching tail wins. Example:
    // "x/runs/a/rep1.mp" fails whole against "runs/{scenario}/rep{replicate}.mp", then matches at
    // the tail "runs/a/rep1.mp".
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        values.clear();
        if (MatchFrom(0, path.substr(slash + 1), values))
            return values;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> TLabelTemplate::Match(std::string_view path) const
{
    constexpr std::string_view gz = ".gz";
    const bool compressed = path.size() > gz.size() && path.substr(path.size() - gz.size()) == gz;
    // The ".gz" is stripped only when the template does not end in ".gz" itself. If the stripped
    // path fails, the path as given is tried.
    if (compressed && !(text_.size() >= gz.size() && text_.substr(text_.size() - gz.size()) == gz)) {
        if (auto values = MatchWhole(path.substr(0, path.size() - gz.size())))
            return values;
    }
    return MatchWhole(path);
}

} // namespace quorvel
