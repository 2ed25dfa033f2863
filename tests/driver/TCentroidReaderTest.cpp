#include "driver/TCentroidReader.h"

#include "analysis/TCentroidTools.h"
#include "mp/TMPParser.h"
#include "testlib/PatchFixtures.h"
#include "testlib/TScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

using quorvel::TCentroidReader;
using quorvel::TCentroidTools;
using quorvel::TMPParser;
using quorvel::TYear;
using quorvel::testing::ErrorOf;
using quorvel::testing::SameDouble;

namespace {

// What the run reported before the blocks were indexed: the whole model
// loaded, cleaned, then its centroids.
TCentroidReader::TResult LoadThenSum(const std::string& path, TYear startYear, std::int32_t threshold)
{
    TCentroidReader::TResult result;
    auto patches = TMPParser::LoadMP(path, startYear);
    result.NumPatches = patches->GetNumPatches();
    result.Resolution = patches->GetResolution();
    if (threshold > 0)
        patches = TCentroidTools::CleanPatches(std::move(patches), threshold);
    result.NumKept = patches->GetNumPatches();
    result.Centroids = TCentroidTools::WeightedMeans(*patches);
    return result;
}

void ExpectSame(const TCentroidReader::TResult& expected, const TCentroidReader::TResult& actual)
{
    EXPECT_EQ(expected.NumPatches, actual.NumPatches);
    EXPECT_EQ(expected.NumKept, actual.NumKept);
    EXPECT_TRUE(SameDouble(expected.Resolution, actual.Resolution));
    const auto& want = expected.Centroids->GetEntries();
    const auto& got = actual.Centroids->GetEntries();
    ASSERT_EQ(want.size(), got.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(want[i].first, got[i].first);
        EXPECT_TRUE(SameDouble(want[i].second.X(), got[i].second.X()) &&
                    SameDouble(want[i].second.Y(), got[i].second.Y()))
            << "year " << want[i].first << ": " << want[i].second.X() << "," << want[i].second.Y() << " against "
            << got[i].second.X() << "," << got[i].second.Y();
    }
}

// A model of `patches` patches named "Pop 1", "Pop 2", ... (so that name
// order, Pop 1, Pop 10, Pop 11, ..., Pop 2, ..., is not file order) over
// `years` years, its blocks in a shuffled order. Values have decimals, so
// that sums formed in another order differ in their last bits, and lines
// that hold no value (empty, one character, spaces only) and values after
// spaces are strewn among them.
std::string MakeModel(int patches, int years, std::uint32_t seed, bool crlf, bool lastFeed)
{
    std::uint32_t state = seed;
    auto next = [&state](std::uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    };
    const std::string eol = crlf ? "\r\n" : "\n";
    std::string text = "Synthetic model" + eol + "Cell length 0.75 km" + eol;
    for (int p = 1; p <= patches; ++p)
        text += "Pop " + std::to_string(p) + "," + std::to_string(next(1000)) + "." + std::to_string(next(1000)) +
                "," + std::to_string(next(1000)) + ".25,100,x.KCH" + eol;
    text += "Migration" + eol + "Pop. ALL" + eol;
    for (int t = 0; t < years; ++t)
        text += "total " + std::to_string(t) + eol;
    std::vector<int> order(static_cast<std::size_t>(patches));
    std::iota(order.begin(), order.end(), 1);
    for (std::size_t i = order.size(); i > 1; --i)
        std::swap(order[i - 1], order[next(static_cast<std::uint32_t>(i))]);
    for (const int p : order) {
        text += "Pop. " + std::to_string(p) + eol;
        for (int t = 0; t < years; ++t) {
            switch (next(12)) {
            case 0: text += eol; break;
            case 1: text += "7" + eol; break;
            case 2: text += "   " + eol; break;
            default: break;
            }
            switch (next(4)) {
            case 0: text += "0.0000 0.0000 0.0000 0.0000"; break;
            case 1: text += "  " + std::to_string(next(5000)) + "." + std::to_string(next(10000)) + " 1 2"; break;
            default: text += std::to_string(next(5000)) + "." + std::to_string(next(10000)) + " 0.1 0.2 0.3"; break;
            }
            text += eol;
        }
    }
    text += "Occupancy" + eol + "1" + eol;
    if (!lastFeed)
        text.resize(text.size() - eol.size());
    return text;
}

class TCentroidReaderTest : public quorvel::testing::TScratchFolderTest {
protected:
    std::string Write(const std::string& name, const std::string& text)
    {
        std::ofstream(Path(name), std::ios::binary) << text;
        return Path(name);
    }
};

TEST_F(TCentroidReaderTest, SumsInNameOrderWhateverTheOrderOfTheBlocks)
{
    // Patch lines B, C, A and blocks C, A, B. In name order the total of
    // the first year is (1e16 + 1) + 1 = 1e16 (each 1 is rounded away), so
    // x = 8 / 1e16; in file order it would be (1 + 1) + 1e16 and x another
    // number.
    const std::string path = Write("order.mp", "Model\n"
                                               "B,4,0,x.KCH\nC,4,0,x.KCH\nA,0,0,x.KCH\nMigration\n"
                                               "Pop. ALL\ny\ny\n"
                                               "Pop. 2\n1.0\n5.0\n"
                                               "Pop. 3\n1e16\n0.0\n"
                                               "Pop. 1\n1.0\n5.0\n");
    const auto result = TCentroidReader::Read(path, 2000, 0, 0);
    EXPECT_TRUE(result.Indexed);
    ASSERT_EQ(2u, result.Centroids->GetNumYears());
    EXPECT_EQ(8.0 / 1e16, result.Centroids->GetCoords(2000).X());
    EXPECT_NE(8.0 / (1e16 + 2), result.Centroids->GetCoords(2000).X());
    EXPECT_EQ(4.0, result.Centroids->GetCoords(2001).X());
    ExpectSame(LoadThenSum(path, 2000, 0), result);
    // A small section is read in one pass, by the general reader.
    const auto small = TCentroidReader::Read(path, 2000, 0);
    EXPECT_FALSE(small.Indexed);
    ExpectSame(LoadThenSum(path, 2000, 0), small);
}

TEST_F(TCentroidReaderTest, SumsThatOverflowGiveTheScaledCentroids)
{
    // x times population overflows in the first year; the centroid itself,
    // 5e307, does not.
    const std::string path = Write("huge.mp", "Model\n"
                                              "A,-1e308,1,x.KCH\nB,1e308,3,x.KCH\nMigration\n"
                                              "Pop. ALL\ny\ny\n"
                                              "Pop. 1\n100\n100\n"
                                              "Pop. 2\n300\n100\n");
    const auto result = TCentroidReader::Read(path, 2000, 0, 0);
    ASSERT_EQ(2u, result.Centroids->GetNumYears());
    EXPECT_DOUBLE_EQ(5e307, result.Centroids->GetCoords(2000).X());
    EXPECT_EQ(0.0, result.Centroids->GetCoords(2001).X());
    ExpectSame(LoadThenSum(path, 2000, 0), result);
}

TEST_F(TCentroidReaderTest, IndexedBlocksGiveTheLoadedModelsCentroids)
{
    struct TCase {
        int patches, years;
        std::uint32_t seed;
        bool crlf, lastFeed;
        std::int32_t threshold; // 0: no cleaning; a large one drops every patch
        int rounds = 1;         // threads meet differently in every round
    };
    const TCase cases[] = {
        {1, 1, 1, false, true, 0},   {3, 5, 2, false, false, 0},  {37, 120, 3, false, true, 0},
        {37, 120, 4, true, true, 0}, {37, 120, 5, true, false, 2}, {64, 70, 6, false, true, 4},
        {12, 40, 7, false, true, 1000},
        // Many short blocks: threads read far ahead of the one that adds.
        {3000, 3, 8, false, true, 0, 10}, {3000, 3, 9, false, true, 1, 10},
        // Blocks of over a megabyte, read in pieces.
        {2, 60000, 10, true, false, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.patches << " patches, " << c.years << " years, seed " << c.seed
                                          << (c.crlf ? ", CR LF" : "") << (c.lastFeed ? "" : ", no last feed")
                                          << ", threshold " << c.threshold);
        const std::string path = Write("m.mp", MakeModel(c.patches, c.years, c.seed, c.crlf, c.lastFeed));
        const auto expected = LoadThenSum(path, 1990, c.threshold);
        for (int round = 0; round < c.rounds; ++round) {
            const auto result = TCentroidReader::Read(path, 1990, c.threshold, 0);
            EXPECT_TRUE(result.Indexed);
            ExpectSame(expected, result);
        }
    }
}

TEST_F(TCentroidReaderTest, UnusualSectionsGiveTheGeneralReadersResultOrError)
{
    const std::string head = "Model\nA,0,0,x.KCH\nB,10,0,x.KCH\nMigration\nPop. ALL\n";
    struct TCase {
        const char* what;
        std::string text;
        TYear startYear;
    };
    const TCase cases[] = {
        {"block of no patch", head + "y\nPop. 9\n1\n", 2000},
        {"patch number 0", head + "y\nPop. x\n1\n", 2000},
        {"ends inside a block", head + "y\ny\nPop. 1\n1\n2\nPop. 2\n1\n", 2000},
        {"ends in the year lines", head + "y\ny\n", 2000},
        {"a patch named twice", head + "y\nPop. 1\n1\nPop. 1\n2\n", 2000},
        {"no year lines", head + "Pop. 1\nPop. 2\n", 2000},
        {"years beyond the last", head + "y\ny\nPop. 1\n1\n2\nPop. 2\n1\n2\n", std::numeric_limits<TYear>::max()},
        {"value line of 70,000 bytes", head + "y\nPop. 1\n" + std::string(70000, '4') + "\nPop. 2\n1\n", 2000},
        {"header of 70,000 bytes", head + "y\nPop. 1\n1\nPop. 2" + std::string(70000, ' ') + "\n1\n", 2000},
        {"no patch list", "Model\nPop. ALL\ny\nPop. 1\n1\n", 2000},
        {"Pop. ALL as the last line", head + "y", 2000},
        {"no population section", head.substr(0, head.find("Pop. ALL")), 2000},
        // The index finds it after the blocks are read; the general reader
        // names the line.
        {"population below 0", head + "y\ny\nPop. 1\n1\n2\nPop. 2\n3\n-4\n", 2000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Write("u.mp", c.text);
        for (const std::int32_t threshold : {0, 1}) {
            const std::string expected = ErrorOf([&] { LoadThenSum(path, c.startYear, threshold); });
            const std::string actual = ErrorOf([&] { TCentroidReader::Read(path, c.startYear, threshold, 0); });
            EXPECT_EQ(expected, actual);
            if (expected == "(no exception)") {
                const auto result = TCentroidReader::Read(path, c.startYear, threshold, 0);
                EXPECT_FALSE(result.Indexed);
                ExpectSame(LoadThenSum(path, c.startYear, threshold), result);
            }
        }
    }
}

} // namespace
