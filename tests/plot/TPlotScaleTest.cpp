#include "plot/TPlotScale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using quorvel::TInterval;
using quorvel::TPlotScale;

namespace {

TEST(TPlotScale, TicksTakeTheFinestNiceStepThatFits)
{
    // columns: interval, most ticks, whole numbers only, labels
    const struct {
        TInterval interval;
        std::size_t most;
        bool integers;
        std::vector<std::string> labels;
    } kCases[] = {
        {{0, 10}, 6, false, {"0", "2", "4", "6", "8", "10"}},
        {{0, 10}, 5, false, {"0", "5", "10"}},
        {{1988.4, 2030.6}, 5, true, {"1990", "2000", "2010", "2020", "2030"}},
        {{0.013, 0.048}, 4, false, {"0.02", "0.03", "0.04"}},
        // Years never at half steps.
        {{2000.2, 2003.9}, 8, true, {"2001", "2002", "2003"}},
        {{-3, 3}, 3, false, {"\xe2\x88\x92" "2", "0", "2"}},
        {{-0.35, 0.05}, 5, false, {"\xe2\x88\x92" "0.3", "\xe2\x88\x92" "0.2", "\xe2\x88\x92" "0.1", "0.0"}},
        {{150000, 610000}, 5, false, {"200000", "300000", "400000", "500000", "600000"}},
        {{5, 5}, 5, false, {}},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(c.labels, TPlotScale::Ticks(c.interval, c.most, c.integers).Labels())
            << c.interval.Lo << " to " << c.interval.Hi << ", at most " << c.most;
}

// Beyond 16 digits a label says more in scientific notation, and a fixed
// label of 1e100 or 1e-300 is a hundred digits or more: once they came out
// blank.
TEST(TPlotScale, HugeAndTinyValuesGetScientificLabels)
{
    const char* minus = "\xe2\x88\x92";
    // columns: interval, most ticks, labels
    const struct {
        TInterval interval;
        std::size_t most;
        std::vector<std::string> labels;
    } kCases[] = {
        {{1e100, 5.5e100}, 5, {"1e100", "2e100", "3e100", "4e100", "5e100"}},
        {{1.03e100, 1.09e100}, 3, {"1.04e100", "1.06e100", "1.08e100"}},
        {{1e-300, 4.5e-300}, 4, {std::string("1e") + minus + "300", std::string("2e") + minus + "300",
                                 std::string("3e") + minus + "300", std::string("4e") + minus + "300"}},
        {{-3e200, 3e200}, 3, {std::string(minus) + "2e200", "0", "2e200"}},
        {{-2.5e-17, 2.5e-17}, 3, {std::string(minus) + "2e" + minus + "17", "0", std::string("2e") + minus + "17"}},
        {{1.7e308, 1.79e308}, 2, {"1.70e308", "1.75e308"}},
        // 16 digits are still written out, 17 are not.
        {{0, 9.5e15}, 2, {"0", "5000000000000000"}},
        {{0, 9.5e16}, 2, {"0", "5e16"}},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(c.labels, TPlotScale::Ticks(c.interval, c.most, false).Labels())
            << c.interval.Lo << " to " << c.interval.Hi << ", at most " << c.most;
    // Label itself gives every digit, however many.
    EXPECT_EQ("1" + std::string(308, '0'), TPlotScale::Label(1e308, 0).substr(0, 1) + std::string(308, '0'));
    EXPECT_EQ(309u, TPlotScale::Label(1e308, 0).size());
    EXPECT_EQ("0." + std::string(299, '0') + "1", TPlotScale::Label(1e-300, 300));
}

TEST(TPlotScale, LabelsNeverShowMinusZero)
{
    EXPECT_EQ("0.00", TPlotScale::Label(-0.0001, 2));
    EXPECT_EQ("0", TPlotScale::Label(-0.0, 0));
    EXPECT_EQ("\xe2\x88\x92" "1.5", TPlotScale::Label(-1.5, 1));
}

TEST(TPlotScale, PaddingAndMapping)
{
    const TInterval fromZero = TPlotScale::Padded({2.0, 10.0}, true);
    EXPECT_EQ(0.0, fromZero.Lo);
    EXPECT_DOUBLE_EQ(10.4, fromZero.Hi);
    const TInterval flat = TPlotScale::Padded({5.0, 5.0}, false);
    EXPECT_LT(flat.Lo, 5.0);
    EXPECT_GT(flat.Hi, 5.0);
    const TInterval none = TPlotScale::Padded({}, false);
    EXPECT_LT(none.Lo, none.Hi);
    // Page y grows downwards: the data's low end is drawn at the bottom.
    const TPlotScale scale(0.0, 10.0, 100.0, 0.0);
    EXPECT_EQ(75.0, scale.Map(2.5));
    EXPECT_EQ(100.0, scale.Map(0.0));
}

} // namespace
