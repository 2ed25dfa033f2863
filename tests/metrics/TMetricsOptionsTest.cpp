/*
 * Checks the two kinds of option text TMetricsOptions reads: a smoothing given as kind and window,
 * which must parse and print back unchanged, and a comma-separated list of quantiles, where each
 * kind of bad list must throw std::invalid_argument with an exact message.
 */
#include "metrics/TMetricsOptions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using quorvel::TMetricsOptions;
using TKind = quorvel::TMetricsOptions::TSmoothing::TKind;

namespace {

TEST(TMetricsOptions, SmoothingText)
{
    using TSmoothing = TMetricsOptions::TSmoothing;
    const struct {
        const char* text;
        TKind kind;
        std::int32_t window;
    } kGood[] = {{"sma:1", TKind::MovingAverage, 1}, {"exp:12", TKind::Exponential, 12},
                 {"median:2147483647", TKind::Median, 2147483647}};
    for (const auto& c : kGood) {
        const TSmoothing smoothing = TSmoothing::Parse(c.text);
        EXPECT_EQ(c.kind, smoothing.Kind) << c.text;
        EXPECT_EQ(c.window, smoothing.Window) << c.text;
        EXPECT_EQ(c.text, smoothing.ToString());
    }
    // These are refused: a missing or empty window, a zero or negative window, trailing
    // characters, a space after the colon, an upper-case kind and an unknown kind.
    for (const char* bad : {"", "sma", "sma:", "sma:0", "sma:-3", "sma:3x", "sma: 3", "SMA:3", "median:2147483648",
                            "mean:3"})
        EXPECT_THROW(TSmoothing::Parse(bad), std::invalid_argument) << bad;
}

TEST(TMetricsOptions, QuantileText)
{
    EXPECT_EQ((std::vector<double>{0.05, 0.5, 0.95}), TMetricsOptions().Quantiles);
    // Spaces around a value are accepted, the given order is kept rather than sorted, and ".1" and
    // "5e-2" both read as numbers.
    EXPECT_EQ((std::vector<double>{0.975, 0.1, 0.05}), TMetricsOptions::ParseQuantiles(" 0.975 ,.1,5e-2"));
    const struct {
        const char* text;
        const char* message;
    } kBad[] = {
        {"", "quantile \"\" is not a number"},
        {"0.5,", "quantile \"\" is not a number"},
        {"0.5;0.9", "quantile \"0.5;0.9\" is not a number"},
        {"0", "quantile 0 is not above 0 and below 1"},
        {"0.5,1", "quantile 1 is not above 0 and below 1"},
        {"-0.1", "quantile -0.1 is not above 0 and below 1"},
        {"nan", "quantile nan is not above 0 and below 1"},
        // Both would be named q50.
        {"0.5,0.9,0.50", "quantile 0.5 is given twice"},
    };
    // A bad text that returns normally fails the test; one that throws must carry exactly the
    // expected message.
    for (const auto& c : kBad) {
        try {
            TMetricsOptions::ParseQuantiles(c.text);
            ADD_FAILURE() << c.text;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(c.message, std::string(error.what())) << c.text;
        }
    }
    // An empty list is refused as well.
    EXPECT_THROW(TMetricsOptions::CheckQuantiles({}), std::invalid_argument);
}

} // namespace
