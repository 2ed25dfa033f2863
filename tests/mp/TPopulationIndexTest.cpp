#include "mp/TPopulationIndex.h"

#include "mp/TMPParser.h"
#include "testlib/PatchFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using quorvel::TMPParser;
using quorvel::TPopulationIndex;

namespace {

// A source over `section` that hands out at most `piece` bytes a call.
TPopulationIndex::TRead Source(const std::string& section, std::size_t piece)
{
    return [&section, piece](char* destination, std::size_t capacity, std::uint64_t offset) -> std::size_t {
        if (offset >= section.size())
            return 0;
        const std::size_t count =
            std::min({capacity, piece, section.size() - static_cast<std::size_t>(offset)});
        std::memcpy(destination, section.data() + offset, count);
        return count;
    };
}

// Patches "P1" ... in file order, so that rank = number - 1.
const std::vector<std::size_t> kRanks = {0, 1, 2};

TEST(TPopulationIndex, BlocksAndValuesWhateverPiecesTheSectionComesIn)
{
    // Value lines of every kind around 64-byte boundaries: plain, after
    // spaces, CR LF, and lines that hold none (empty, one character,
    // spaces only) in between; the last line has no line feed.
    std::string section = "y1\ny2\ny3\n";
    const char* const blocks[] = {"Pop. 3\n12.5 a b c d e f g h i j k l m n o p q r s t u v w x y z\n\n5\n  7 1\n"
                                  "0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000\n",
                                  "Pop. 1\r\n   \r\n1e3 x\r\n-0\r\n2.25\r\n",
                                  "Pop. 2\n1.5\n2.5\n3.5 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20\n"
                                  "Pop. 9 trailing text\n4.5"};
    for (const char* block : blocks)
        section += block;
    const std::string model = "Model\nP1,0,0,a.KCH\nP2,1,0,b.KCH\nP3,2,0,c.KCH\nMigration\nPop. ALL\n" + section;
    std::istringstream input(model);
    const auto loaded = TMPParser::LoadMP(input, 2000, "m.mp");

    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64}, section.size()}) {
        SCOPED_TRACE(piece);
        TPopulationIndex index(3);
        std::vector<std::size_t> found;
        TPopulationIndex::TListener listener;
        listener.Block = [&](std::size_t rank) { found.push_back(rank); };
        ASSERT_TRUE(index.Scan(Source(section, piece), kRanks, listener));
        EXPECT_EQ(3u, index.GetYearCount());
        EXPECT_EQ((std::vector<std::size_t>{2, 0, 1}), found);
        for (std::size_t rank = 0; rank < 3; ++rank) {
            const auto& block = index.GetBlock(rank);
            std::vector<double> values(3);
            ASSERT_EQ(3u, TPopulationIndex::ReadValues(
                              std::string_view(section).substr(block.begin, block.end - block.begin), values));
            const char name[] = {'P', static_cast<char>('1' + rank), '\0'};
            std::vector<double> expected;
            loaded->GetPatch(name)->ForEachYear([&](auto, double v) { expected.push_back(v); });
            ASSERT_EQ(expected.size(), values.size());
            for (std::size_t i = 0; i < values.size(); ++i)
                EXPECT_TRUE(quorvel::testing::SameDouble(expected[i], values[i])) << "rank " << rank << " year " << i;
        }
    }
}

TEST(TPopulationIndex, LeavesLongLinesToTheGeneralReader)
{
    // A year line longer than the index's chunk, read in pieces: TMPParser
    // passes over it, the index does not hold it.
    std::string longYear = "y\n";
    longYear.append(300000, 'y');
    longYear += "\nPop. 1\n1.0\n2.0\n";
    TPopulationIndex index(1);
    EXPECT_FALSE(index.Scan(Source(longYear, 4096), std::vector<std::size_t>{0}));
    const std::string plain = "y\ny\nPop. 1\n1.0\n2.0\n";
    TPopulationIndex again(1);
    EXPECT_TRUE(again.Scan(Source(plain, plain.size()), std::vector<std::size_t>{0}));
}

} // namespace
