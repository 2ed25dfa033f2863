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
