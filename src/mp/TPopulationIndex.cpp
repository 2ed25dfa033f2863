#include "mp/TPopulationIndex.h"

#include "mp/TBlockReader.h"
#include "mp/TTextToNumber.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel {

namespace {

// TMPParser keeps this much of a block header and of a value line; longer
// lines take its slower path, with its own rules and messages.
constexpr std::size_t kMaxKept = std::size_t{1} << 16;
// The section is read in chunks of this size, which stay in the cache while
// they are scanned; a line longer than a chunk (a year line, which TMPParser
// passes over in any length) leaves the section to TMPParser.
constexpr std::size_t kChunk = std::size_t{1} << 18;

// std::popcount is a library call where the target may lack the
// instruction; this is a few instructions anywhere.
int CountBits(std::uint64_t bits)
{
#if defined(__POPCNT__)
    return std::popcount(bits);
#else
    bits -= (bits >> 1) & 0x5555555555555555ULL;
    bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
    bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
    return static_cast<int>((bits * 0x0101010101010101ULL) >> 56);
#endif
}

// Whether a line holds a population: two characters or more, one of them
// not a space.
bool HoldsValue(std::string_view line)
{
    return line.size() >= 2 && (line[0] != ' ' || line.find_first_not_of(' ') != std::string_view::npos);
}

// Hands out the lines of a text one after the other. Lines of a population
// block are short (tens of bytes): their line feeds are found 64 bytes at a
// time, as a bit mask, instead of by one search per line.
class TLines {
public:
    TLines(std::string_view text, std::size_t from) : text_(text), at_(from), block_(from)
    {
        mask_ = Mask(block_, '\n');
    }

    bool AtEnd() const { return at_ == text_.size(); }
    std::size_t Position() const { return at_; }
    // The next line, without its line feed and a carriage return directly
    // before it. A last line without a line feed keeps a carriage return,
    // as TBlockReader keeps it. Only when not AtEnd.
    std::string_view Next()
    {
        while (mask_ == 0) {
            block_ += 64;
            if (block_ >= text_.size()) {
                const std::string_view line = text_.substr(at_);
                at_ = text_.size();
                return line;
            }
            mask_ = Mask(block_, '\n');
        }
        const std::size_t feed = block_ + static_cast<std::size_t>(std::countr_zero(mask_));
        mask_ &= mask_ - 1;
        std::size_t length = feed - at_;
        const char* const begin = text_.data() + at_;
        at_ = feed + 1;
        if (length > 0 && begin[length - 1] == '\r')
            --length;
        return std::string_view(begin, length);
    }

    // Passes over up to `count` lines that hold a value (see HoldsValue),
    // and the lines without one among them, and returns how many of the
    // count are left when the text ends; `tooLong` is set (and the pass
    // ends) at a line longer than `maxLength`. Where 64 bytes hold only lines that
    // plainly hold a value (three bytes or more, the first no space), they
    // are counted at once.
    std::size_t SkipValueLines(std::size_t count, std::size_t maxLength, bool& tooLong)
    {
        while (count > 0) {
            if (AtEnd())
                return count;
            while (mask_ == 0 && block_ + 128 <= text_.size()) {
                block_ += 64;
                mask_ = Mask(block_, '\n');
            }
            if (mask_ != 0 && block_ + 64 <= text_.size()) {
                const auto lines = static_cast<std::size_t>(CountBits(mask_));
                const std::size_t first = block_ + static_cast<std::size_t>(std::countr_zero(mask_));
                if (lines <= count && first - at_ >= 3 && first - at_ <= maxLength && text_[at_] != ' ') {
                    // Starts of the lines after the first that end here.
                    const std::uint64_t last = std::uint64_t{1} << (63 - std::countl_zero(mask_));
                    const std::uint64_t starts = (mask_ & ~last) << 1;
                    const std::uint64_t spaces = Mask(block_, ' ');
                    if (((starts & (spaces | mask_)) | ((starts << 1) & mask_) | ((starts << 2) & mask_)) == 0) {
                        at_ = block_ + static_cast<std::size_t>(63 - std::countl_zero(mask_)) + 1;
                        mask_ = 0;
                        count -= lines;
                        continue;
                    }
                }
            }
            const std::string_view line = Next();
            if (line.size() > maxLength) {
                tooLong = true;
                return count;
            }
            if (HoldsValue(line))
                --count;
        }
        return 0;
    }

private:
    // Bit i set when text_[from + i] is `c`, for the up to 64 bytes from
    // `from` on.
    std::uint64_t Mask(std::size_t from, char c) const
    {
        const char* const p = text_.data() + from;
        const std::size_t count = std::min<std::size_t>(64, text_.size() - from);
        std::uint64_t mask = 0;
#if defined(__SSE2__)
        if (count == 64) {
            const __m128i wanted = _mm_set1_epi8(c);
            for (int i = 0; i < 4; ++i) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
                const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
                mask |= std::uint64_t{bits} << (16 * i);
            }
            return mask;
        }
#endif
        for (std::size_t i = 0; i < count; ++i)
            if (p[i] == c)
                mask |= std::uint64_t{1} << i;
        return mask;
    }

    std::string_view text_;
    std::size_t at_;    // where the next line starts
    std::size_t block_; // the first byte of the 64 that mask_ covers
    std::uint64_t mask_ = 0;
};

// The patch number of a block header: its second word between full stops
// and spaces; 0 when it has none.
long PatchNumber(std::string_view header)
{
    int words = 0;
    std::size_t start = header.find_first_not_of(". ");
    while (start != std::string_view::npos) {
        const std::size_t end = header.find_first_of(". ", start);
        if (++words == 2)
            return TTextToNumber::ToLong(header.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            break;
        start = header.find_first_not_of(". ", end);
    }
    return 0;
}

} // namespace

constexpr std::uint64_t kNone = static_cast<std::uint64_t>(-1);

// The state of a scan between chunks of whole lines.
class TPopulationIndex::TScanner {
public:
    TScanner(TPopulationIndex& index, std::span<const std::size_t> rankOfNumber, const TListener& listener)
        : index_(index), rankOfNumber_(rankOfNumber), listener_(listener)
    {
    }

    bool Failed() const { return stage_ == TStage::Failed; }
    bool Done() const { return stage_ == TStage::Done; }

    // `text`, at `base` in the section, ends with a line feed unless it is
    // the last text of the section.
    void Feed(std::string_view text, std::uint64_t base)
    {
        TLines lines(text, 0);
        while (!lines.AtEnd() && (stage_ == TStage::Years || stage_ == TStage::Header || stage_ == TStage::Values)) {
            if (stage_ == TStage::Values) {
                bool tooLong = false;
                remaining_ = lines.SkipValueLines(remaining_, kMaxKept, tooLong);
                if (tooLong) {
                    stage_ = TStage::Failed;
                } else if (remaining_ == 0) {
                    index_.blocks_[rank_].end = base + lines.Position();
                    if (listener_.Block)
                        listener_.Block(rank_);
                    stage_ = ++blocksRead_ == index_.blocks_.size() ? TStage::Done : TStage::Header;
                }
                continue;
            }
            const std::string_view line = lines.Next();
            if (stage_ == TStage::Years && line.find("Pop.") == std::string_view::npos) {
                ++index_.yearCount_;
                continue;
            }
            Header(line, base + lines.Position());
        }
    }

private:
    enum class TStage { Years, Header, Values, Done, Failed };

    // A block header; `next` is where the line after it starts.
    void Header(std::string_view header, std::uint64_t next)
    {
        stage_ = TStage::Failed;
        if (index_.yearCount_ == 0 || header.size() > kMaxKept)
            return;
        if (blocksRead_ == 0 && listener_.Years)
            listener_.Years();
        const long number = PatchNumber(header);
        if (number < 1 || static_cast<unsigned long>(number) > rankOfNumber_.size())
            return;
        rank_ = rankOfNumber_[static_cast<std::size_t>(number - 1)];
        if (index_.blocks_[rank_].begin != kNone)
            return; // a patch named twice: another patch keeps no years
        index_.blocks_[rank_].begin = next;
        remaining_ = index_.yearCount_;
        stage_ = TStage::Values;
    }

    TPopulationIndex& index_;
    std::span<const std::size_t> rankOfNumber_;
    const TListener& listener_;
    TStage stage_ = TStage::Years;
    std::size_t blocksRead_ = 0;
    std::size_t rank_ = 0;
    std::size_t remaining_ = 0;
};

TPopulationIndex::TPopulationIndex(std::size_t patchCount) : blocks_(patchCount, TBlock{kNone, kNone}) {}

bool TPopulationIndex::Scan(const TRead& read, std::span<const std::size_t> rankOfNumber, const TListener& listener)
{
    if (blocks_.empty())
        return false;
    TScanner scanner(*this, rankOfNumber, listener);
    const auto buffer = std::make_unique_for_overwrite<char[]>(2 * kChunk);
    std::size_t held = 0;     // bytes of an unfinished line at the front
    std::uint64_t base = 0;   // section offset of buffer[0]
    std::uint64_t offset = 0; // section offset of the next read
    while (!scanner.Done() && !scanner.Failed()) {
        if (held > kChunk)
            return false;
        const std::size_t count = read(buffer.get() + held, 2 * kChunk - held, offset);
        offset += count;
        if (count == 0) {
            scanner.Feed(std::string_view(buffer.get(), held), base); // the last line, without a line feed
            break;
        }
        const std::size_t size = held + count;
        const auto* last = static_cast<const char*>(::memrchr(buffer.get(), '\n', size));
        if (!last) {
            held = size;
            continue;
        }
        const auto whole = static_cast<std::size_t>(last + 1 - buffer.get());
        scanner.Feed(std::string_view(buffer.get(), whole), base);
        base += whole;
        held = size - whole;
        std::memmove(buffer.get(), buffer.get() + whole, held);
    }
    return scanner.Done();
}

std::size_t TPopulationIndex::ReadValues(std::string_view text, std::span<double> values)
{
    TLines lines(text, 0);
    std::size_t i = 0;
    while (i < values.size()) {
        if (lines.AtEnd())
            break;
        const std::string_view line = lines.Next();
        std::size_t length = 0;
        if (TTextToNumber::IsZeroWord(line, length)) { // most lines of most blocks
            values[i++] = 0.0;
            continue;
        }
        if (line.size() < 2)
            continue;
        std::size_t start = 0;
        while (start < line.size() && line[start] == ' ')
            ++start;
        if (start == line.size())
            continue;
        // TBlockReader::ConvertLine, without its tests made already.
        if (!TTextToNumber::ConvertPlainWord(line.substr(start), values[i], length)) {
            TBlockReader::TLine converted;
            TBlockReader::ConvertLine(line, converted);
            values[i] = converted.value;
        }
        ++i;
    }
    return i;
}

} // namespace quorvel
