/*
 * Tests TMPParser::LoadMP, which reads an MP model into TPatches. The resolution comes from the
 * first line containing "km". The patch list holds name,X,Y records and is opened either by a
 * marker or by its place right before a Migration line. In the population section the "Pop. ALL"
 * year lines fix the number of years T, and each "Pop. N" block gives T values for the patch with
 * record number N. Errors name the file and usually the line. THooks lets a caller supply its own
 * resolution, choose which word of a value line is the population, receive blocks or statistics,
 * and stop the read at a checkpoint before each block.
 */
#include "mp/TMPParser.h"

#include "mp/TLineReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using quorvel::TMPParser;
using quorvel::TPatch;
using quorvel::TPatches;
using quorvel::TYear;

namespace {

// Parses text from a string stream. startYear is the year of each block's first value, 1990 unless
// given.
std::unique_ptr<TPatches> Load(const std::string& text, TYear startYear = 1990)
{
    std::istringstream input(text);
    return TMPParser::LoadMP(input, startYear, "t.mp");
}

// Returns the runtime_error text that loading throws, or "(no error)".
std::string LoadError(const std::string& text, TYear startYear = 1990)
{
    try {
        Load(text, startYear);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(no error)";
}

// year -> population pairs of a patch, ascending.
std::vector<std::pair<TYear, double>> Populations(const TPatch& patch)
{
    std::vector<std::pair<TYear, double>> result;
    patch.ForEachYear([&](TYear year, double population) { result.emplace_back(year, population); });
    return result;
}

using TPops = std::vector<std::pair<TYear, double>>;

// Two patches and three years; blocks in file order.
const std::string kSmall = "Model settings\n"
                           "Cell length 0.5 km\n"
                           "Pop 1,0,0,100,hab.KCH\n"
                           "Pop 2,10.5,20,100\n"
                           "Migration\n"
                           "0.1,0.2\n"
                           "Pop. ALL\n"
                           "10 1 2 3\n"
                           "20 1 2 3\n"
                           "30 1 2 3\n"
                           "Pop. 1\n"
                           "1 0 0 0\n"
                           "2 0 0 0\n"
                           "3 0 0 0\n"
                           "Pop. 2\n"
                           "5.0\n"
                           "7 5 1\n"
                           "12.5\n"
                           "Other section\n";

} // namespace

TEST(TMPParser, ReadsResolutionPatchesAndBlocks)
{
    auto patches = Load(kSmall);
    EXPECT_EQ(0.5, patches->GetResolution());
    ASSERT_EQ(2, patches->GetNumPatches());
    const TPatch* second = patches->GetPatch("Pop 2");
    EXPECT_EQ(10.5, second->GetX());
    EXPECT_EQ(20.0, second->GetY());
    // "5.0", "7 5 1" and "12.5" give 5, 7 and 12.5 for the years 1990 to 1992.
    EXPECT_EQ((TPops{{1990, 5.0}, {1991, 7.0}, {1992, 12.5}}), Populations(*second));
    EXPECT_EQ((TPops{{1990, 1.0}, {1991, 2.0}, {1992, 3.0}}), Populations(*patches->GetPatch("Pop 1")));
}

TEST(TMPParser, CrLfFileGivesTheSameResult)
{
    std::string crlf;
    // Puts a carriage return before every line feed, turning kSmall into a CRLF file.
    for (char c : kSmall) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    auto expected = Load(kSmall);
    auto actual = Load(crlf);
    EXPECT_EQ(expected->GetResolution(), actual->GetResolution());
    ASSERT_EQ(expected->GetNames(), actual->GetNames());
    for (const std::string& name : expected->GetNames())
        EXPECT_EQ(Populations(*expected->GetPatch(name)), Populations(*actual->GetPatch(name)));
}

TEST(TMPParser, ResolutionLine)
{
    // lines before the patch list, expected resolution
    const struct {
        const char* lines;
        double expected;
    } kCases[] = {
        {"no marker here\n", 1.0},
        {"0.5 km\n", 0.5},
        {"0.5 km\n2 km\n", 0.5},        // only the first line with "km" counts
        {"0.25 km per cell\n", 0.25},
        {"km 5\n", 5.0},                // leading separators are dropped
        {"Cell\tsize 2 km\n", 2.0},     // a tab is part of a word
    };
    for (const auto& c : kCases) {
        // Each case gets a one-patch list and a Migration line, so that the text counts as a
        // model.
        auto patches = Load(std::string(c.lines) + "Pop 1,1,1\nMigration\n");
        EXPECT_EQ(c.expected, patches->GetResolution()) << c.lines;
    }
    // A patch line is searched too, up to the "Pop. ALL" line.
    EXPECT_EQ(3.0, Load("Pop 1,1,1, 3 km\nMigration\n")->GetResolution());
    // "7 km" comes after "Pop. ALL" and is not searched, so the resolution stays at 1.0.
    EXPECT_EQ(1.0, Load("Pop 1,1,1\nMigration\nPop. ALL\ny\nPop. 1\n7 km\n")->GetResolution());
}

TEST(TMPParser, ResolutionNotAboveZeroOrWithADecimalCommaFails)
{
    // resolution line, the error's text after "t.mp:1: "
    const struct {
        const char* line;
        const char* error;
    } kCases[] = {
        {"Dimension 3 km", "the resolution must be a number of km per grid unit above 0, but the resolution line "
                           "(the first containing \"km\") gives \"Di\" before its first k or m: \"Dimension 3 km\""},
        {"   km", "the resolution must be a number of km per grid unit above 0, but the resolution line (the first "
                  "containing \"km\") gives no word before its first k or m: \"   km\""},
        {"Cell length -2.5 km", "the resolution must be a number of km per grid unit above 0, but the resolution "
                                "line (the first containing \"km\") gives \"-2.5\" before its first k or m: "
                                "\"Cell length -2.5 km\""},
        {"0 km", "the resolution must be a number of km per grid unit above 0, but the resolution line (the first "
                 "containing \"km\") gives \"0\" before its first k or m: \"0 km\""},
        {"nan km", "the resolution must be a number of km per grid unit above 0, but the resolution line (the "
                   "first containing \"km\") gives \"nan\" before its first k or m: \"nan km\""},
        {"Cell length 2,5 km", "the resolution \"2,5\" has a decimal comma, which MP files do not use (write 2.5): "
                               "\"Cell length 2,5 km\""},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(std::string("t.mp:1: ") + c.error, LoadError(std::string(c.line) + "\nPop 1,1,1\nMigration\n"));

    // A caller that gives its own resolution reads such a file.
    const std::string text = "Cell length 2,5 km\nPop 1,1,1\nMigration\n";
    quorvel::TLineReader reader(quorvel::TLineReader::MemorySource(text));
    TMPParser::THooks hooks;
    hooks.OwnResolution = true;
    // With OwnResolution set, the decimal comma is not an error, and GetResolution gives 2.0 for
    // this text.
    EXPECT_EQ(2.0, TMPParser::LoadMP(reader, 1990, "t.mp", hooks)->GetResolution());
}

TEST(TMPParser, PatchLines)
{
    // Empty fields are dropped, so " A ,,3,,4" gives X 3 and Y 4, and the name keeps its spaces.
    // "x" reads as 0, "1e1" as 10. "C,1,1" comes after Migration and is no patch. GetNames lists
    // the names in byte order.
    auto patches = Load("Pop 1,10.5,20,1000\n A ,,3,,4\nB,x,1e1\nMigration\nC,1,1\n");
    EXPECT_EQ((std::vector<std::string>{" A ", "B", "Pop 1"}), patches->GetNames());
    EXPECT_EQ(3.0, patches->GetPatch(" A ")->GetX());
    EXPECT_EQ(4.0, patches->GetPatch(" A ")->GetY());
    EXPECT_EQ(0.0, patches->GetPatch("B")->GetX());
    EXPECT_EQ(10.0, patches->GetPatch("B")->GetY());
    EXPECT_EQ(20.0, patches->GetPatch("Pop 1")->GetY());

    // The list opens with .KCH, Pop or .DCH; a Migration line on that line
    // closes it at once.
    EXPECT_EQ(1, Load("x\nq,1,2,a.DCH\nMigration\n")->GetNumPatches());
    // "Pop Migration" opens and closes the list on one line, so "Pop 1,1,1" after it is no patch.
    EXPECT_EQ(0, Load("Pop Migration\nPop 1,1,1\n")->GetNumPatches());
}

TEST(TMPParser, InputWithNeitherPatchListNorPopulationSectionIsNoModel)
{
    EXPECT_EQ("t.mp: no MP model: the file is empty", LoadError(""));
    // The common tail of the message, listing what would have made the text a model.
    const std::string none = " opens a patch list (a line containing .KCH, Pop or .DCH, or patch records name,X,Y "
                             "before a Migration line) or a population section (a line containing \"Pop. ALL\")";
    EXPECT_EQ("t.mp: no MP model: none of its 1 line" + none, LoadError("hello\n"));
    EXPECT_EQ("t.mp: no MP model: none of its 2 lines" + none, LoadError("a,1,2\nb,3,4"));
    // Patch records without a Migration line after them are no patch list.
    EXPECT_EQ("t.mp: no MP model: none of its 3 lines" + none, LoadError("0.5 km\na,1,2\nb,3,4\n"));
}

TEST(TMPParser, PatchLineWithTooFewFieldsFails)
{
    EXPECT_EQ("t.mp:3: patch line has 2 comma-separated fields, needs 3 (name, X, Y): \"Pop 2,,5\"",
              LoadError("x\nPop 1,1,1\nPop 2,,5\n"));
    // A blank line inside the list fails as 0 fields, not as the end of the list.
    EXPECT_EQ("t.mp:2: patch line has 0 comma-separated fields, needs 3 (name, X, Y): \"\"",
              LoadError("Pop 1,1,1\n\nMigration\n"));
    // Without any patch list marker before it, "Pop. ALL" opens the list.
    EXPECT_EQ("t.mp:2: patch line has 1 comma-separated field, needs 3 (name, X, Y): \"Pop. ALL\" (no line "
              "before the population section opened a patch list with .KCH, Pop or .DCH, nor do patch records "
              "name,X,Y stand directly before a Migration line, so the \"Pop. ALL\" line was read as a patch line)",
              LoadError("a,1,2\nPop. ALL\ny\nPop. 1\n"));
}

TEST(TMPParser, ValueLines)
{
    // T = 3; one-character and blank lines are no value lines.
    auto patches = Load("Pop 1,0,0\nMigration\nPop. ALL\ny\ny\ny\nPop. 1\n5\n\n55\n    \n 6 7\n0x10 1\n");
    EXPECT_EQ((TPops{{1990, 55.0}, {1991, 6.0}, {1992, 16.0}}), Populations(*patches->GetPatch("Pop 1")));
}

TEST(TMPParser, BlocksAreMatchedByNumberNotPosition)
{
    // B has the marker and is patch 1, A is patch 2. Two year lines give T = 2, and "x" words are
    // ignored.
    const std::string head = "B,1,1,b.KCH\nA,2,2\nMigration\nPop. ALL\ny\ny\n";
    auto patches = Load(head + "Pop. 2\n1 x\n2 x\nPop. 1\n3 x\n4 x\n");
    // Patch numbers follow file order: B is 1, A is 2.
    EXPECT_EQ((TPops{{1990, 1.0}, {1991, 2.0}}), Populations(*patches->GetPatch("A")));
    EXPECT_EQ((TPops{{1990, 3.0}, {1991, 4.0}}), Populations(*patches->GetPatch("B")));

    // A patch named twice keeps the later values; one left out keeps none.
    patches = Load(head + "Pop. 1\n3 x\n4 x\nPop. 1\n5 x\n6 x\n");
    EXPECT_EQ((TPops{{1990, 5.0}, {1991, 6.0}}), Populations(*patches->GetPatch("B")));
    // A block is replaced, not appended to: B ends with 5 and 6. A keeps zero years without any
    // error.
    EXPECT_EQ(0u, patches->GetPatch("A")->GetNumYears());
}

TEST(TMPParser, DuplicatePatchNamesReadOneBlockFewer)
{
    // The second "P" record replaces the first (X becomes 5), so there are 2 patches. Numbers
    // still follow record positions, so "Pop. 2" is P and "Pop. 3" is Q. Only 2 blocks are read,
    // one per distinct patch.
    auto patches = Load("P,1,1,p.KCH\nP,5,5\nQ,2,2\nMigration\nPop. ALL\ny\nPop. 2\n7 x\nPop. 3\n8 x\n");
    ASSERT_EQ(2, patches->GetNumPatches());
    EXPECT_EQ(5.0, patches->GetPatch("P")->GetX());
    EXPECT_EQ((TPops{{1990, 7.0}}), Populations(*patches->GetPatch("P")));
    EXPECT_EQ((TPops{{1990, 8.0}}), Populations(*patches->GetPatch("Q")));
}

TEST(TMPParser, BlockHeaderNamingNoPatchFails)
{
    const std::string head = "Pop 1,1,1\nMigration\nPop. ALL\ny\n";
    // Zero, negative, too large, overflowing and non-numeric numbers all give the same message,
    // with no file or line.
    for (const char* header : {"Pop. 0", "Pop. -1", "Pop. 2", "Pop. 9223372036854775808", "Pop. x"})
        EXPECT_EQ("Patch does not exist", LoadError(head + header + "\n5 x\n")) << header;
    EXPECT_EQ("t.mp:5: block header of block 1 has 1 word, needs 2 (\"Pop.\" and the patch number): \"Pop.\"",
              LoadError(head + "Pop.\n5 x\n"));
}

TEST(TMPParser, EndOfInput)
{
    // Ending after the patch list, or without a population section, is fine.
    auto patches = Load("0.5 km\nPop 1,1,1\nPop 2,2,2");
    EXPECT_EQ(2, patches->GetNumPatches());
    EXPECT_EQ(0.5, patches->GetResolution());
    // A last line without a line feed is read like any other.
    EXPECT_EQ((TPops{{1990, 4.0}}),
              Populations(*Load("Pop 1,1,1\nMigration\nPop. ALL\ny\nPop. 1\n4 x")->GetPatch("Pop 1")));
    // No patches: the year lines are still read, nothing else.
    EXPECT_EQ(0, Load("x.KCH Migration\nPop. ALL\ny\nPop. 1\n")->GetNumPatches());

    // Ending inside the population section fails and names where.
    const std::string head = "Pop 1,1,1\nPop 2,2,2\nMigration\nPop. ALL\ny\ny\n";
    // "Pop. ALL" is the last line, so both the line of the failure and the section's first line
    // are 3.
    EXPECT_EQ("t.mp:3: file ends inside the year lines of the population section that begins on line 3; no block "
              "header (a line containing \"Pop.\") follows",
              LoadError("Pop 1,1,1\nMigration\nPop. ALL"));
    EXPECT_EQ("t.mp:6: file ends inside the year lines of the population section that begins on line 4; no block "
              "header (a line containing \"Pop.\") follows",
              LoadError(head));
    EXPECT_EQ("t.mp:8: file ends inside block 1 of 2 (header on line 7: \"Pop. 1\"): 1 of 2 values read",
              LoadError(head + "Pop. 1\n1 x\n"));
    EXPECT_EQ("t.mp:9: file ends after block 1 of 2 of the population section; the header of block 2 is missing",
              LoadError(head + "Pop. 1\n1 x\n2 x\n"));
    EXPECT_EQ("t.mp:11: file ends inside block 2 of 2 (header on line 10: \"Pop. 2\"): 1 of 2 values read",
              LoadError(head + "Pop. 1\n1 x\n2 x\nPop. 2\n3 x\n"));
    // Complete without the line after the last block.
    EXPECT_EQ(2, Load(head + "Pop. 1\n1 x\n2 x\nPop. 2\n3 x\n4 x")->GetNumPatches());
}

TEST(TMPParser, YearsBeyondTheIntegerRangeFail)
{
    const std::string text = "Pop 1,1,1\nMigration\nPop. ALL\ny\ny\nPop. 1\n1 x\n2 x\n";
    // With T = 2 the last year is start + 1. Start 2147483646 reaches 2147483647, the largest
    // 32-bit int, exactly.
    EXPECT_EQ((TPops{{2147483646, 1.0}, {2147483647, 2.0}}), Populations(*Load(text, 2147483646)->GetPatch("Pop 1")));
    EXPECT_EQ("t.mp:6: the 2 years from start year 2147483647 go beyond year 2147483647", LoadError(text, 2147483647));
}

TEST(TMPParser, BytesOutsideAsciiAreKept)
{
    // The length is given explicitly, so the NUL byte stays inside the name; the NUL and the 0xff
    // byte are kept as they are.
    const std::string name("N\0\xff", 3);
    auto patches = Load(name + ",1,2,n.KCH\nMigration\n");
    ASSERT_TRUE(patches->PatchExists(name));
    EXPECT_EQ(2.0, patches->GetPatch(name)->GetY());
}

TEST(TMPParser, FileErrorsNameTheFile)
{
    try {
        // This overload opens the path itself and uses its errors as TFileSource does.
        TMPParser::LoadMP(std::string("/nonexistent/x.mp"), 2000);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ("cannot open MP file \"/nonexistent/x.mp\": No such file or directory", error.what());
    }
    try {
        TMPParser::LoadMP(std::string("/"), 2000);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ("cannot read MP file \"/\": Is a directory", error.what());
    }
}

TEST(TMPParser, CheckpointRunsBeforeEveryBlockAndCanStopTheRead)
{
    quorvel::TLineReader whole(quorvel::TLineReader::MemorySource(kSmall));
    int calls = 0;
    TMPParser::THooks counting;
    counting.Checkpoint = [&] { ++calls; };
    const auto patches = TMPParser::LoadMP(whole, 1990, "t.mp", counting);
    // kSmall has two blocks, so Checkpoint is called twice.
    EXPECT_EQ(2, calls);
    EXPECT_EQ(2, patches->GetNumPatches());

    // Small pieces keep the input unfinished when the blocks begin, so the
    // block reader's thread is running when the read stops.
    struct TStopped {};
    // MemorySource hands kSmall over in 8-byte pieces.
    quorvel::TLineReader piecewise(quorvel::TLineReader::MemorySource(kSmall, 8));
    calls = 0;
    TMPParser::THooks stopping;
    stopping.Checkpoint = [&] {
        if (++calls == 2)
            throw TStopped();
    };
    // TStopped leaves LoadMP unchanged, even though it is no runtime_error. calls stays at 2, so
    // no later checkpoint ran.
    EXPECT_THROW(TMPParser::LoadMP(piecewise, 1990, "t.mp", stopping), TStopped);
    EXPECT_EQ(2, calls);
}

// Blocks in file order, a patch named twice (the later block counts) and
// one named by none.
TEST(TMPParser, TakeBlockReceivesTheBlocksInsteadOfThePatches)
{
    // Three patches and T = 2. Block 2 appears twice and block 3 never.
    const std::string text = "Pop A,0,0\nPop B,1,0\nPop C,2,0\nMigration\nPop. ALL\ny\ny\n"
                             "Pop. 2\n10\n20\nPop. 1\n30\n40\nPop. 2\n50\n60\n";
    std::vector<std::string> received;
    const TPatches* collection = nullptr;
    TMPParser::THooks hooks;
    hooks.TakeBlock = [&](const TPatches& patches, const TPatch& patch, TYear first, std::span<const double> values) {
        collection = &patches;
        std::string entry = patch.GetName();
        entry.append("@").append(std::to_string(first)).append(":");
        for (const double value : values)
            entry.append(" ").append(std::to_string(static_cast<int>(value)));
        received.push_back(entry);
    };
    quorvel::TLineReader reader(quorvel::TLineReader::MemorySource(text));
    const auto patches = TMPParser::LoadMP(reader, 1990, "t.mp", hooks);
    // TakeBlock gets each block in file order, with the block's first year and its T values. The
    // TPatches it is given is the object LoadMP returns.
    EXPECT_EQ((std::vector<std::string>{"Pop B@1990: 10 20", "Pop A@1990: 30 40", "Pop B@1990: 50 60"}), received);
    EXPECT_EQ(patches.get(), collection);
    ASSERT_EQ(3, patches->GetNumPatches());
    // When TakeBlock is set, the patches keep no years.
    for (const auto& [name, patch] : patches->GetPatchMap())
        EXPECT_EQ(0u, patch->GetNumYears()) << name;
}

TEST(TMPParser, Tokenize)
{
    // text, delimiters, expected words (appended after an existing one)
    const struct {
        const char* text;
        const char* delimiters;
        std::vector<std::string> expected;
    } kCases[] = {
        {"A,,3,4", ",", {"old", "A", "3", "4"}},
        {",,", ",", {"old"}},
        {"", ",", {"old"}},
        {"Pop. 12", ". ", {"old", "Pop", "12"}},
        {" a\tb ", " ", {"old", "a\tb"}},
        {"xkmy", "mk", {"old", "x", "y"}},
    };
    for (const auto& c : kCases) {
        std::vector<std::string> words{"old"};
        TMPParser::Tokenize(c.text, words, c.delimiters);
        EXPECT_EQ(c.expected, words) << c.text;
    }
}

TEST(TMPParser, ParsePatchLine)
{
    // The name keeps its spaces and the fourth field 99 is not kept as info. A new patch has no
    // years. A line with two fields throws.
    auto patch = TMPParser::ParsePatchLine(" Pop 1 ,1.5,-2,99");
    EXPECT_EQ(" Pop 1 ", patch->GetName());
    EXPECT_EQ("", patch->GetInfo());
    EXPECT_EQ(1.5, patch->GetX());
    EXPECT_EQ(-2.0, patch->GetY());
    EXPECT_EQ(0u, patch->GetNumYears());
    EXPECT_THROW(TMPParser::ParsePatchLine("a,1"), std::runtime_error);
}

TEST(TMPParser, PatchListFoundByItsLayoutWhereNoLineCarriesTheMarkers)
{
    // Settings, then patch records without .KCH, Pop or .DCH, then Migration.
    const std::string model = "Model 6.0\n1000\n0,0,0\nBFF,102.5,47.25,800,EX\nCD, 3 ,4\nMigration\nFALSE\n"
                              "Pop. ALL\n 5 1 4 6\n 7 2 5 9\nPop. 2\n 1 0 1 1\n 2 0 2 2\nPop. 1\n 5 1 4 6\n 7 2 5 9\n";
    auto patches = Load(model);
    // "0,0,0" is settings: a patch name is no number.
    EXPECT_EQ((std::vector<std::string>{"BFF", "CD"}), patches->GetNames());
    EXPECT_EQ(102.5, patches->GetPatch("BFF")->GetX());
    EXPECT_EQ(4.0, patches->GetPatch("CD")->GetY());
    EXPECT_EQ((TPops{{1990, 5.0}, {1991, 7.0}}), Populations(*patches->GetPatch("BFF")));
    // "Pop. 2" gives CD, the second record, which shows that numbers follow record order.
    EXPECT_EQ((TPops{{1990, 1.0}, {1991, 2.0}}), Populations(*patches->GetPatch("CD")));

    // Only the run directly before the first Migration line counts.
    EXPECT_EQ((std::vector<std::string>{"B"}),
              Load("A,1,1\nsettings\nB,2,2\nMigration\nC,3,3\nMigration\nPop. ALL\ny\nPop. 1\n55\n")->GetNames());
    // Without a population section the patches come without years.
    auto noSection = Load("x\nA,1,2\nMigration\n");
    ASSERT_EQ(1, noSection->GetNumPatches());
    EXPECT_EQ(0u, noSection->GetPatch("A")->GetNumYears());
    // A line with a marker still opens the list, as it always did.
    EXPECT_EQ((std::vector<std::string>{"Pop 9"}),
              Load("A,1,1\nMigration\nPop 9,5,5\nMigration\nPop. ALL\ny\nPop. 1\n55\n")->GetNames());
}

TEST(TMPParser, RealLayoutOfAVersion6FileWithOneUnmarkedPatch)
{
    // QUORVEL_TEST_DATA gives the directory of the test data, and the file is read in binary mode.
    std::ifstream file(std::string(QUORVEL_TEST_DATA) + "/one-site-v6.mp", std::ios::binary);
    ASSERT_TRUE(file);
    auto patches = TMPParser::LoadMP(file, 2000, "one-site-v6.mp");
    ASSERT_EQ((std::vector<std::string>{"BFF"}), patches->GetNames());
    const TPatch& site = *patches->GetPatch("BFF");
    EXPECT_EQ(102.5, site.GetX());
    EXPECT_EQ(47.25, site.GetY());
    EXPECT_EQ(1.0, patches->GetResolution());
    const TPops years = Populations(site);
    // 12 values from 2000 run to 2011.
    ASSERT_EQ(12u, years.size());
    EXPECT_EQ((std::pair<TYear, double>{2000, 800.0}), years.front());
    EXPECT_EQ((std::pair<TYear, double>{2011, 880.4}), years.back());
}

TEST(TMPParser, PopulationsBelowZeroFailNamingTheLine)
{
    const std::string head = "Pop 1,1,1\nMigration\nPop. ALL\ny\ny\nPop. 1\n";
    EXPECT_EQ("t.mp:8: population below 0 in block 1 (header on line 6: \"Pop. 1\"), value 2 of 2: \"-0.5 1 0 2\"",
              LoadError(head + "33\n-0.5 1 0 2\n"));
    // -0 is no population below 0.
    EXPECT_EQ((TPops{{1990, 33.0}, {1991, 0.0}}), Populations(*Load(head + "33\n-0 x\n")->GetPatch("Pop 1")));
}

TEST(TMPParser, ValueWordAndStatisticsOfTheValueLines)
{
    // mean, sd, min, max; the second line has fewer words.
    const std::string text = "Pop 1,1,1\nMigration\nPop. ALL\ny\ny\ny\nPop. 1\n10 2 7 13\n20 4\n30 6 25 36 x\n";
    // T = 3. The words are mean, sd, min and max, and "20 4" has only the mean and sd. hooks is
    // taken by value, so each call sets its own ValueWord.
    const auto read = [&](int valueWord, TMPParser::THooks hooks = {}) {
        hooks.ValueWord = valueWord;
        quorvel::TLineReader reader(quorvel::TLineReader::MemorySource(text));
        return TMPParser::LoadMP(reader, 1990, "t.mp", hooks);
    };
    EXPECT_EQ((TPops{{1990, 10.0}, {1991, 20.0}, {1992, 30.0}}), Populations(*read(1)->GetPatch("Pop 1")));
    EXPECT_EQ("t.mp:9: value line of block 1 (header on line 7) has no third word to take the population from: "
              "\"20 4\"",
              [&] {
                  try {
                      read(3);
                  } catch (const std::runtime_error& error) {
                      return std::string(error.what());
                  }
                  return std::string("(no error)");
              }());

    std::vector<double> sd, min, max;
    TMPParser::THooks hooks;
    hooks.TakeStatistics = [&](const TPatches&, const TPatch&, std::span<const double> s, std::span<const double> lo,
                               std::span<const double> hi) {
        sd.assign(s.begin(), s.end());
        min.assign(lo.begin(), lo.end());
        max.assign(hi.begin(), hi.end());
    };
    // TakeStatistics gets sd, min and max, one entry per year. A missing word gives NaN: min[1]
    // and max[1] come from "20 4".
    read(1, hooks);
    EXPECT_EQ((std::vector<double>{2, 4, 6}), sd);
    ASSERT_EQ(3u, min.size());
    EXPECT_EQ(7.0, min[0]);
    EXPECT_TRUE(std::isnan(min[1]));
    EXPECT_EQ(25.0, min[2]);
    EXPECT_EQ(13.0, max[0]);
    EXPECT_TRUE(std::isnan(max[1]));
    EXPECT_EQ(36.0, max[2]);

    // The minimum as the population: a line without it fails, above; with
    // the maximum a negative one fails as the mean would.
    const std::string four = "Pop 1,1,1\nMigration\nPop. ALL\ny\nPop. 1\n10 2 7 13\n";
    quorvel::TLineReader reader(quorvel::TLineReader::MemorySource(four));
    TMPParser::THooks maxHooks;
    maxHooks.ValueWord = 4;
    // ValueWord 4 takes the maximum, 13, as the population.
    EXPECT_EQ((TPops{{1990, 13.0}}), Populations(*TMPParser::LoadMP(reader, 1990, "t.mp", maxHooks)->GetPatch("Pop 1")));
}
