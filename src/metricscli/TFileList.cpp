/*
 * Parses the K/N shard specification, reads a list of paths from a stream and cuts such a list
 * into contiguous shards. Parse validates K and N. ShardRange turns a shard into the half-open
 * position range [first, last) of its files, and Select keeps just those positions. Read is
 * independent of the shards: it reads lines into a fixed buffer, so a line longer than any path is
 * refused before it is stored.
 */
#include "metricscli/TFileList.h"

#include <charconv>
#include <cstddef>
#include <stdexcept>
#include <utility>

namespace quorvel {

namespace {

// A whole decimal number of 1 or more; 0 when the text is not one.
std::size_t PositiveNumber(std::string_view text)
{
    std::size_t value = 0;
    // from_chars on an unsigned type accepts neither a sign nor spaces, and a value out of range
    // sets an error. Each of these therefore yields 0, which callers treat as invalid, just like
    // "0" itself.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return 0;
    return value;
}

} // namespace

TFileList::TShard TFileList::TShard::Parse(std::string_view text)
{
    // Only the first slash splits the text. In "1/2/3" the count part "2/3" is not a whole number,
    // so the text is refused.
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos)
        throw std::invalid_argument("must be K/N, the K-th of N shards (\"" + std::string(text) + "\" has no /)");
    const std::size_t index = PositiveNumber(text.substr(0, slash));
    const std::size_t count = PositiveNumber(text.substr(slash + 1));
    if (index == 0 || count == 0)
        throw std::invalid_argument("must be K/N with whole numbers K and N from 1 (\"" + std::string(text) + "\")");
    // Example: "3/2" passes both number checks but is refused here, as there is no third of two
    // shards.
    if (index > count)
        throw std::invalid_argument("K must be at most N in K/N (\"" + std::string(text) + "\")");
    return {index, count};
}

std::vector<std::string> TFileList::Read(std::istream& in)
{
    std::vector<std::string> files;
    // Room for one byte more than a line may hold and getline's NUL, so
    // that a line too long shows.
    std::vector<char> buffer(kMaxLine + 2);
    // Lines are numbered from 1 for the error messages.
    for (std::size_t number = 1;; ++number) {
        in.getline(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        auto length = static_cast<std::size_t>(in.gcount());
        // getline sets failbit without eofbit when the buffer filled before a line feed was found.
        // The buffer holds kMaxLine + 1 bytes, so the line is longer than allowed.
        const bool tooLong = in.fail() && !in.eof() && !in.bad();
        // A read error ends the list (the caller checks in.bad()), as does end of input with
        // nothing read. The latter is the case after a final line feed.
        if (in.bad() || (in.eof() && length == 0))
            break;
        // gcount counts the extracted line feed, which getline does not store.
        if (!in.eof() && !tooLong)
            --length; // the line feed, extracted but not stored
        // The second test catches a last line of exactly kMaxLine + 1 bytes with no line feed:
        // eofbit is set, so tooLong is false, yet the line exceeds the limit.
        if (tooLong || length > kMaxLine)
            throw std::invalid_argument("line " + std::to_string(number) + " is longer than " +
                                        std::to_string(kMaxLine) + " bytes, longer than any path");
        std::string_view line(buffer.data(), length);
        if (line.find('\0') != std::string_view::npos)
            throw std::invalid_argument("line " + std::to_string(number) + " holds a NUL byte, which no path can");
        // The carriage return is dropped after the length check, so kMaxLine counts it.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            files.emplace_back(line);
        // A last line without a line feed sets eofbit after it is stored, so it is kept and the
        // loop ends here.
        if (in.eof())
            break;
    }
    return files;
}

std::pair<std::size_t, std::size_t> TFileList::ShardRange(std::size_t total, const TShard& shard)
{
    // In 128 bits the products cannot overflow, whatever N.
    __extension__ using TWide = unsigned __int128;
    const auto boundary = [&](std::size_t k) {
        // Example: total 10 and N 3 give boundaries 0, 3, 6, 10, so shard 2 is [3, 6) and shard 3
        // is [6, 10).
        return static_cast<std::size_t>(static_cast<TWide>(total) * k / shard.Count);
    };
    return {boundary(shard.Index - 1), boundary(shard.Index)};
}

std::vector<std::string> TFileList::Select(std::vector<std::string> files, const TShard& shard)
{
    const auto [first, last] = ShardRange(files.size(), shard);
    // The tail is erased first, so the front erase shifts only the shard's own elements down.
    files.erase(files.begin() + static_cast<std::ptrdiff_t>(last), files.end());
    files.erase(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(first));
    return files;
}

} // namespace quorvel
