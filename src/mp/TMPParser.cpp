#include "mp/TMPParser.h"

#include "mp/TBlockReader.h"
#include "mp/TFileSource.h"
#include "mp/TLineReader.h"
#include "mp/TMessageText.h"
#include "mp/TTextToNumber.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <istream>
#include <limits>
#include <stdexcept>

namespace quorvel {

namespace {

constexpr std::string_view kPopulationMarker = "Pop. ALL";
constexpr std::string_view kBlockMarker = "Pop.";
// The markers of the lines before the population section, and their bits
// in what TLineReader reports.
constexpr std::string_view kMainMarkers[] = {"km", ".KCH", "Pop", ".DCH", "Migration", "Pop. ALL"};
constexpr unsigned kHasResolution = 1u << 0;
constexpr unsigned kOpensPatchList = (1u << 1) | (1u << 2) | (1u << 3);
constexpr unsigned kHasMigration = 1u << 4;
constexpr unsigned kHasPopulation = 1u << 5;
// Lines before the population section longer than this are passed over in
// constant memory, keeping this much of their head.
constexpr std::size_t kMaxLineKept = std::size_t{1} << 20;
// Year lines are passed over in constant memory; of the line that ends them,
// the first block header, this much is kept to read its patch number. Lines
// of the blocks longer than this are passed over too, keeping as much of
// their head and of their first word.
constexpr std::size_t kMaxHeaderKept = std::size_t{1} << 16;
constexpr std::size_t kBlockChunk = std::size_t{1} << 19;
// The line reader's block: the lines before the population section are a
// small part of a large file and all of a small one.
constexpr std::size_t kLineBlock = std::size_t{1} << 16;

bool Contains(std::string_view line, std::string_view marker)
{
    return line.find(marker) != std::string_view::npos;
}

// Calls `visit` with each maximal run of characters not in `delimiters`
// until it returns false.
template <class Visitor>
void ForEachWord(std::string_view text, std::string_view delimiters, Visitor&& visit)
{
    std::size_t start = text.find_first_not_of(delimiters);
    while (start != std::string_view::npos) {
        const std::size_t end = text.find_first_of(delimiters, start);
        if (!visit(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)))
            return;
        if (end == std::string_view::npos)
            return;
        start = text.find_first_not_of(delimiters, end);
    }
}

// A line quoted in a message, shortened so that a binary or huge line still
// gives one readable line.
std::string Quote(std::string_view line)
{
    return TMessageText::Quote(line, 60);
}

// Whether a field is a number and nothing else, spaces around it aside.
bool IsNumber(std::string_view field)
{
    const std::size_t first = field.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return false;
    field = field.substr(first, field.find_last_not_of(' ') + 1 - first);
    if (field.front() == '+')
        field.remove_prefix(1);
    double value = 0.0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    return end == field.data() + field.size() && (error == std::errc() || error == std::errc::result_out_of_range);
}

// A line laid out as a patch record: a name that is no number, then X and Y
// as numbers, further fields as they come. The name rule keeps a settings
// line of numbers ("0,0,0") out of a patch list found by its layout.
bool IsPatchRecord(std::string_view line)
{
    std::string_view fields[3];
    int count = 0;
    ForEachWord(line, ",", [&](std::string_view field) {
        fields[count++] = field;
        return count < 3;
    });
    return count == 3 && fields[0].find_first_not_of(' ') != std::string_view::npos && !IsNumber(fields[0]) &&
           IsNumber(fields[1]) && IsNumber(fields[2]);
}

// The words of a value line at 1-based positions 2, 3 and 4; NaN for a
// word the line does not have. Scanned by hand: it runs for every value
// line when a caller asks for them.
void ReadStatistics(std::string_view line, double (&words)[3])
{
    words[0] = words[1] = words[2] = std::numeric_limits<double>::quiet_NaN();
    const std::size_t size = line.size();
    std::size_t at = 0;
    for (int position = 1; position <= 4; ++position) {
        while (at < size && line[at] == ' ')
            ++at;
        if (at == size)
            return;
        std::size_t length = 0;
        if (position >= 2 && TTextToNumber::ConvertPlainWord(line.substr(at), words[position - 2], length)) {
            at += length;
            continue;
        }
        std::size_t end = at;
        while (end < size && line[end] != ' ')
            ++end;
        if (position >= 2)
            words[position - 2] = TTextToNumber::ToDouble(line.substr(at, end - at));
        at = end;
    }
}

const char* OrdinalWord(int position)
{
    static const char* const kNames[] = {"", "first", "second", "third", "fourth"};
    return position >= 1 && position <= 4 ? kNames[position] : "chosen";
}

class TLoader {
public:
    TLoader(TLineReader& reader, TYear startYear, std::string_view sourceName, const TMPParser::THooks& hooks)
        : reader_(reader), startYear_(startYear), sourceName_(sourceName), hooks_(hooks),
          patches_(std::make_unique<TPatches>())
    {
    }

    std::unique_ptr<TPatches> Load()
    {
        std::string_view line;
        for (;;) {
            if (listState_ == TListState::Closed && resolutionFound_) {
                // Only the "Pop. ALL" line matters now: pass over the rest
                // without holding it.
                bool found = false;
                if (!reader_.SkipLine(kPopulationMarker, found))
                    break;
                if (found) {
                    ReadPopulationSection();
                    break;
                }
                continue;
            }
            unsigned found = 0;
            bool cut = false;
            if (!reader_.ReadLineBounded(line, kMaxLineKept, kMainMarkers, found, cut))
                break;
            if (!resolutionFound_ && (found & kHasResolution)) {
                patches_->SetResolution(ParseResolution(line, cut));
                resolutionFound_ = true;
            }
            if (listState_ == TListState::NotBegun) {
                // Before a line opens the patch list by its markers, the run
                // of patch records that ends at the first Migration line is
                // kept: the patch list as the file lays it out.
                if (!migrationSeen_ && (found & kHasMigration)) {
                    migrationSeen_ = true;
                    layoutList_ = std::move(records_);
                    records_.clear();
                } else if (!migrationSeen_) {
                    if (!cut && IsPatchRecord(line))
                        records_.emplace_back(line);
                    else
                        records_.clear();
                }
                // Without it, the "Pop. ALL" line would open the list (it
                // contains "Pop") and fail as a patch line.
                if ((found & kHasPopulation) && !layoutList_.empty()) {
                    AddLayoutList();
                    ReadPopulationSection();
                    break;
                }
            }
            if (listState_ == TListState::Open ||
                (listState_ == TListState::NotBegun && (found & kOpensPatchList))) {
                if (found & kHasMigration) {
                    listState_ = TListState::Closed;
                } else {
                    AddPatchLine(line, cut);
                    listState_ = TListState::Open;
                }
            }
            if (found & kHasPopulation) {
                ReadPopulationSection();
                break;
            }
        }
        if (!sectionFound_ && listState_ == TListState::NotBegun) {
            if (layoutList_.empty())
                FailNoModel();
            AddLayoutList();
        }
        return std::move(patches_);
    }

    enum class TListState { NotBegun, Open, Closed };

    void AddLayoutList()
    {
        for (const std::string& record : layoutList_)
            AddPatchLine(record, false);
        layoutList_.clear();
        listState_ = TListState::Closed;
    }

    // Neither a patch list nor a population section: an empty file, a text
    // that is no model, a file cut before its patch list.
    [[noreturn]] void FailNoModel() const
    {
        const std::uint64_t lines = reader_.GetLineNumber();
        if (lines == 0)
            throw std::runtime_error(TMessageText::Escape(sourceName_) + ": no MP model: the file is empty");
        throw std::runtime_error(TMessageText::Escape(sourceName_) + ": no MP model: none of its " +
                                 std::to_string(lines) + (lines == 1 ? " line" : " lines") +
                                 " opens a patch list (a line containing .KCH, Pop or .DCH, or patch records "
                                 "name,X,Y before a Migration line) or a population section (a line containing "
                                 "\"Pop. ALL\")");
    }

    [[noreturn]] void Fail(const std::string& message) const { Fail(reader_.GetLineNumber(), message); }
    [[noreturn]] void Fail(std::uint64_t lineNumber, const std::string& message) const
    {
        throw std::runtime_error(TMessageText::Escape(sourceName_) + ":" + std::to_string(lineNumber) + ": " + message);
    }

    // The last space-separated word before the first k or m; 0 when there
    // is none.
    double ParseResolution(std::string_view line, bool cut) const
    {
        if (cut && line.find_first_of("km") == std::string_view::npos)
            Fail("resolution line is longer than " + std::to_string(kMaxLineKept) + " bytes before its first k or m");
        std::string_view firstPiece;
        ForEachWord(line, "km", [&](std::string_view piece) {
            firstPiece = piece;
            return false;
        });
        std::string_view lastWord;
        ForEachWord(firstPiece, " ", [&](std::string_view word) {
            lastWord = word;
            return true;
        });
        const double resolution = TTextToNumber::ToDouble(lastWord);
        if (hooks_.OwnResolution)
            return resolution;
        // "2,5" would be read as 2: a comma between digits is a decimal
        // comma, which MP files do not use.
        const std::size_t comma = lastWord.find(',');
        if (comma != std::string_view::npos && comma > 0 && comma + 1 < lastWord.size() &&
            lastWord[comma - 1] >= '0' && lastWord[comma - 1] <= '9' && lastWord[comma + 1] >= '0' &&
            lastWord[comma + 1] <= '9') {
            std::string written(lastWord);
            written[comma] = '.';
            Fail("the resolution " + TMessageText::Quote(lastWord) + " has a decimal comma, which MP files do not "
                 "use (write " + written + "): " + Quote(line));
        }
        if (!(resolution > 0.0) || !std::isfinite(resolution))
            Fail("the resolution must be a number of km per grid unit above 0, but the resolution line (the first "
                 "containing \"km\") gives " + (lastWord.empty() ? std::string("no word") : TMessageText::Quote(lastWord)) +
                 " before its first k or m: " + Quote(line));
        return resolution;
    }

    void AddPatchLine(std::string_view line, bool cut)
    {
        std::string_view fields[3];
        int count = 0;
        ForEachWord(line, ",", [&](std::string_view field) {
            fields[count++] = field;
            return count < 3;
        });
        // Of a line too long to hold, only a head is here: its fields count
        // only when the third ends before the head does.
        if (cut && (count < 3 || fields[2].data() + fields[2].size() == line.data() + line.size()))
            Fail("patch line is longer than " + std::to_string(kMaxLineKept) + " bytes before its third field ends");
        if (count < 3) {
            std::string message = "patch line has " + std::to_string(count) + " comma-separated field" +
                                  (count == 1 ? "" : "s") + ", needs 3 (name, X, Y): " + Quote(line);
            if (Contains(line, kPopulationMarker))
                message += " (no line before the population section opened a patch list with .KCH, Pop or .DCH, "
                           "nor do patch records name,X,Y stand directly before a Migration line, so the "
                           "\"Pop. ALL\" line was read as a patch line)";
            Fail(message);
        }
        patches_->AddPatch(std::make_unique<TPatch>(std::string(fields[0]), std::string(),
                                                    TTextToNumber::ToDouble(fields[1]),
                                                    TTextToNumber::ToDouble(fields[2])));
        patchNames_.emplace_back(fields[0]);
    }

    void ReadPopulationSection()
    {
        sectionFound_ = true;
        if (hooks_.TakeSection && hooks_.TakeSection(*patches_, patchNames_))
            return;
        const std::uint64_t sectionLine = reader_.GetLineNumber();
        // Year lines: counted, never read.
        std::int64_t yearCount = 0;
        for (;;) {
            bool isHeader = false;
            if (!reader_.SkipLine(kBlockMarker, isHeader, &currentHeader_, kMaxHeaderKept + 1))
                Fail("file ends inside the year lines of the population section that begins on line " +
                     std::to_string(sectionLine) + "; no block header (a line containing \"Pop.\") follows");
            if (isHeader)
                break;
            ++yearCount;
        }
        const std::int32_t blockCount = patches_->GetNumPatches();
        if (blockCount == 0)
            return;
        if (yearCount > 0 && std::int64_t{startYear_} + yearCount - 1 > std::numeric_limits<TYear>::max())
            Fail("the " + std::to_string(yearCount) + " years from start year " + std::to_string(startYear_) +
                 " go beyond year " + std::to_string(std::numeric_limits<TYear>::max()));

        // Patch numbers follow file order; a later patch line of the same name
        // replaced the earlier patch, and both numbers lead to the later one.
        std::vector<TPatch*> byNumber;
        byNumber.reserve(patchNames_.size());
        for (const std::string& name : patchNames_)
            byNumber.push_back(patches_->GetPatch(name));
        auto arena = std::make_shared<TPopulationArena>();
        // Every patch takes its years once: the arena is sized to the model.
        const auto values = static_cast<std::uint64_t>(blockCount) * static_cast<std::uint64_t>(yearCount);
        if (yearCount > 0 && values < (std::uint64_t{1} << 40))
            arena->Reserve(static_cast<std::size_t>(values) * sizeof(double));
        for (const auto& entry : patches_->GetPatchMap())
            entry.second->UseArena(arena);

        std::uint64_t headerLine = reader_.GetLineNumber();
        TBlockReader blocks(reader_, kBlockChunk, kMaxHeaderKept);
        TBlockReader::TLine line;
        for (std::int32_t block = 1; block <= blockCount; ++block) {
            if (hooks_.Checkpoint)
                hooks_.Checkpoint();
            if (block > 1) {
                if (!blocks.Next(line))
                    Fail(blocks.GetLineNumber(),
                         "file ends after block " + std::to_string(block - 1) + " of " + std::to_string(blockCount) +
                             " of the population section; the header of block " + std::to_string(block) +
                             " is missing");
                headerLine = blocks.GetLineNumber();
                currentHeader_.assign(line.text);
            }
            TPatch* patch = PatchOfHeader(byNumber, block, headerLine);
            ReadBlock(blocks, *patch, yearCount, block, blockCount, headerLine);
        }
        // The line after the last block would be read and not used: no need
        // to read it.
    }

    TPatch* PatchOfHeader(const std::vector<TPatch*>& byNumber, std::int32_t block, std::uint64_t headerLine) const
    {
        std::string_view number;
        int words = 0;
        ForEachWord(currentHeader_, ". ", [&](std::string_view word) {
            if (++words == 2)
                number = word;
            return words < 2;
        });
        if (currentHeader_.size() > kMaxHeaderKept &&
            (words < 2 || number.data() + number.size() == currentHeader_.data() + currentHeader_.size()))
            Fail(headerLine, "block header of block " + std::to_string(block) + " is longer than " +
                 std::to_string(kMaxHeaderKept) + " bytes before its patch number ends");
        if (words < 2)
            Fail(headerLine, "block header of block " + std::to_string(block) + " has " + std::to_string(words) +
                 (words == 1 ? " word" : " words") + ", needs 2 (\"Pop.\" and the patch number): " +
                 Quote(currentHeader_));
        const long patchNumber = TTextToNumber::ToLong(number);
        if (patchNumber < 1 || static_cast<unsigned long>(patchNumber) > byNumber.size())
            throw std::runtime_error("Patch does not exist");
        return byNumber[static_cast<std::size_t>(patchNumber - 1)];
    }

    void ReadBlock(TBlockReader& blocks, TPatch& patch, std::int64_t yearCount, std::int32_t block,
                   std::int32_t blockCount, std::uint64_t headerLine)
    {
        blockValues_.clear();
        const bool statistics = static_cast<bool>(hooks_.TakeStatistics);
        if (statistics)
            for (std::vector<double>& words : statistics_)
                words.clear();
        const bool plain = hooks_.ValueWord == 1 && !statistics;
        TBlockReader::TLine line;
        while (static_cast<std::int64_t>(blockValues_.size()) < yearCount) {
            if (!blocks.Next(line))
                Fail(blocks.GetLineNumber(),
                     "file ends inside block " + std::to_string(block) + " of " + std::to_string(blockCount) +
                         " (header on line " + std::to_string(headerLine) + ": " + Quote(currentHeader_) +
                         "): " + std::to_string(blockValues_.size()) + " of " + std::to_string(yearCount) +
                         " values read");
            // Lines of at most one character, and lines of spaces only, hold
            // no value and do not count.
            if (line.valueTooLong)
                Fail(blocks.GetLineNumber(), "value line of block " + std::to_string(block) + " has a first word "
                     "longer than " + std::to_string(kMaxHeaderKept) + " bytes");
            if (!line.holdsValue)
                continue;
            double value = line.value;
            // Kept out of the loop's common path: the first word, converted
            // already, and no statistics.
            if (!plain) [[unlikely]]
                value = OtherWords(blocks, line, block, headerLine);
            // A population is a count; below 0 it would pull every
            // weighted centroid away from the patch.
            if (value < 0.0) [[unlikely]]
                FailNegative(blocks, line, block, headerLine, yearCount);
            blockValues_.push_back(value);
        }
        if (hooks_.TakeBlock)
            hooks_.TakeBlock(*patches_, patch, startYear_, blockValues_);
        else
            patch.SetYears(startYear_, blockValues_.data(), blockValues_.size());
        if (statistics)
            hooks_.TakeStatistics(*patches_, patch, statistics_[0], statistics_[1], statistics_[2]);
    }

    // The population of a value line by hooks_.ValueWord; stores the line's
    // statistics where they are asked for.
    [[gnu::noinline]] double OtherWords(const TBlockReader& blocks, const TBlockReader::TLine& line,
                                        std::int32_t block, std::uint64_t headerLine)
    {
        double words[3];
        ReadStatistics(line.text, words);
        if (line.text.size() > kMaxHeaderKept)
            Fail(blocks.GetLineNumber(), "value line of block " + std::to_string(block) + " is longer than " +
                 std::to_string(kMaxHeaderKept) + " bytes, too long to read its further words");
        if (hooks_.TakeStatistics)
            for (int i = 0; i < 3; ++i)
                statistics_[i].push_back(words[i]);
        const int position = hooks_.ValueWord;
        if (position == 1)
            return line.value;
        const double value = position >= 2 && position <= 4 ? words[position - 2] : std::numeric_limits<double>::quiet_NaN();
        if (std::isnan(value) && !HasWord(line.text, position))
            Fail(blocks.GetLineNumber(), "value line of block " + std::to_string(block) + " (header on line " +
                 std::to_string(headerLine) + ") has no " + OrdinalWord(position) +
                 " word to take the population from: " + Quote(line.text));
        return value;
    }

    [[noreturn, gnu::noinline]] void FailNegative(const TBlockReader& blocks, const TBlockReader::TLine& line,
                                                  std::int32_t block, std::uint64_t headerLine,
                                                  std::int64_t yearCount) const
    {
        Fail(blocks.GetLineNumber(), "population below 0 in block " + std::to_string(block) + " (header on line " +
             std::to_string(headerLine) + ": " + Quote(currentHeader_) + "), value " +
             std::to_string(blockValues_.size() + 1) + " of " + std::to_string(yearCount) + ": " + Quote(line.text));
    }

    static bool HasWord(std::string_view line, int position)
    {
        int count = 0;
        ForEachWord(line, " ", [&](std::string_view) { return ++count < position; });
        return count >= position;
    }

    TLineReader& reader_;
    TYear startYear_;
    std::string_view sourceName_;
    const TMPParser::THooks& hooks_;
    std::unique_ptr<TPatches> patches_;
    bool resolutionFound_ = false;
    TListState listState_ = TListState::NotBegun;
    std::vector<std::string> patchNames_;
    std::string currentHeader_;
    std::vector<double> blockValues_;
    std::vector<double> statistics_[3]; // sd, min, max of the block's lines
    bool sectionFound_ = false;
    // The patch list as laid out: the run of patch records before the first
    // Migration line, while no line has opened the list by its markers.
    bool migrationSeen_ = false;
    std::vector<std::string> records_;
    std::vector<std::string> layoutList_;
};

} // namespace

std::unique_ptr<TPatches> TMPParser::LoadMP(TLineReader& reader, TYear startYear, std::string_view sourceName,
                                            const THooks& hooks)
{
    return TLoader(reader, startYear, sourceName, hooks).Load();
}

std::unique_ptr<TPatches> TMPParser::LoadMP(std::istream& input, TYear startYear, std::string_view sourceName)
{
    TLineReader reader([&input, sourceName](char* destination, std::size_t capacity) -> std::size_t {
        input.read(destination, static_cast<std::streamsize>(capacity));
        const auto count = static_cast<std::size_t>(input.gcount());
        if (input.bad())
            throw std::runtime_error("cannot read " + TMessageText::Escape(sourceName));
        return count;
    });
    return LoadMP(reader, startYear, sourceName);
}

std::unique_ptr<TPatches> TMPParser::LoadMP(const std::string& fileName, TYear startYear, const THooks& hooks)
{
    const std::shared_ptr<TFileSource> file = TFileSource::Open(fileName);
    TLineReader reader([file](char* destination, std::size_t capacity) { return file->Read(destination, capacity); },
                       kLineBlock, TFileSource::InterruptOf(file));
    return LoadMP(reader, startYear, fileName, hooks);
}

std::unique_ptr<TPatch> TMPParser::ParsePatchLine(std::string_view line)
{
    std::vector<std::string> fields;
    Tokenize(line, fields, ",");
    if (fields.size() < 3)
        throw std::runtime_error("patch line has " + std::to_string(fields.size()) +
                                 " comma-separated fields, needs 3 (name, X, Y): " + Quote(line));
    return std::make_unique<TPatch>(fields[0], std::string(), TTextToNumber::ToDouble(fields[1]),
                                    TTextToNumber::ToDouble(fields[2]));
}

void TMPParser::Tokenize(std::string_view text, std::vector<std::string>& words, std::string_view delimiters)
{
    ForEachWord(text, delimiters, [&](std::string_view word) {
        words.emplace_back(word);
        return true;
    });
}

} // namespace quorvel
