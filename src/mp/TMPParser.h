#pragma once

#include "model/TPatch.h"
#include "model/TPatches.h"
#include "model/TYear.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

class TLineReader;

// Optional hooks and settings of one read (TMPParser::THooks); the hooks
// are called on the reading thread.
struct TMPParserHooks {
    // Called between population blocks, so that a caller (an
    // interactive session) can stop a long read: whatever it throws ends
    // the read and reaches the caller of LoadMP.
    std::function<void()> Checkpoint;
    // When set, takes every block's populations in place of the patch
    // the block names, which then holds no years: for a caller that
    // stores them elsewhere (an R matrix) and would otherwise hold them
    // twice. `patches` is the collection `patch` belongs to, complete by
    // then; `first` is the year of values[0].
    std::function<void(const TPatches& patches, const TPatch& patch, TYear first, std::span<const double> values)>
        TakeBlock;
    // When set, called on the "Pop. ALL" line, before any line of the
    // population section is read, with the collection (patches and
    // resolution, no populations) and the patch names by patch number
    // (file order; names[0] is patch 1). Returning true ends the load
    // there: the caller has read the section by other means. Returning
    // false lets the loader read it as usual.
    std::function<bool(TPatches& patches, std::span<const std::string> patchNames)> TakeSection;
    // When set, also called for every block, after its populations are
    // stored or taken, with the second, third and fourth word of each
    // value line: many MP files give the mean, the standard deviation,
    // the minimum and the maximum over the model's runs. NaN where a line
    // has fewer words.
    std::function<void(const TPatches& patches, const TPatch& patch, std::span<const double> sd,
                       std::span<const double> min, std::span<const double> max)>
        TakeStatistics;

    // Which word of a value line is the population: 1 (the first, the
    // mean over the runs), 3 (the minimum) or 4 (the maximum). A value
    // line without that word is an error naming the line.
    int ValueWord = 1;
    // The caller gives the resolution itself: the file's resolution line
    // is read but not checked (see TMPParser).
    bool OwnResolution = false;
};

// Reads an MP file, the text file of a metapopulation model, into a patch
// collection: the grid resolution (the first line containing "km"), one
// patch per patch line (name, X and Y), and each patch's population year by
// year from the population section that follows the "Pop. ALL" line.
//
// The file is read once from the front; lines are found by the marker texts
// they contain and everything else is skipped. Errors are
// std::runtime_error: "Patch does not exist" for a block naming no patch
// line, otherwise a one-line message "SOURCE:LINE: what is wrong".
class TMPParser {
public:
    // Hooks and settings of one read (a namespace-level struct, so that its
    // member defaults can serve as the default arguments below).
    using THooks = TMPParserHooks;

    // The rules the reader adds to the layout, each an error naming the
    // file and line:
    // - a resolution must be a finite number above 0, and is never written
    //   with a decimal comma ("2,5 km"), which the conversion would cut to 2;
    // - a population (the chosen word of a value line) must not be below 0;
    // - input with neither a patch list nor a population section is no model.
    //
    // Where no line opens the patch list by its markers, the patch list is
    // the run of patch records (a name that is no number, then X and Y as
    // numbers) directly before the first "Migration" line, as MP files lay
    // it out after the model's settings. Files whose patch lines carry the
    // markers are read as before.

    // The reason given, after the file's name, for patches without a year.
    static constexpr std::string_view kNoPopulationSection =
        "no population section: no line containing \"Pop. ALL\", or no year line after it";

    // Throws when the file cannot be opened or read, naming the file.
    static std::unique_ptr<TPatches> LoadMP(const std::string& fileName, TYear startYear,
                                            const THooks& hooks = {});
    // `sourceName` names the input in error messages.
    static std::unique_ptr<TPatches> LoadMP(std::istream& input, TYear startYear,
                                            std::string_view sourceName = "<stream>");
    // The patch of one patch line: fields split at commas, the first the
    // name (unchanged), the second and third X and Y. Throws when the line
    // has fewer than three fields.
    static std::unique_ptr<TPatch> ParsePatchLine(std::string_view line);
    // Appends the maximal runs of characters that are not in `delimiters`.
    static void Tokenize(std::string_view text, std::vector<std::string>& words, std::string_view delimiters);

    // The reader behind both LoadMP forms.
    static std::unique_ptr<TPatches> LoadMP(TLineReader& reader, TYear startYear, std::string_view sourceName,
                                            const THooks& hooks = {});
};

} // namespace quorvel
