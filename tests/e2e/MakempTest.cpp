// End-to-end tests of quorvel-makemp: its default model is the bundled
// example, --drift moves the range's centre as asked, --noise is a seeded
// random walk of the stated spread, and bad values are refused.

#include "analysis/TCentroidTools.h"
#include "mp/TMPParser.h"

#include "TMetricsRunTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using quorvel::TCentroidTools;
using quorvel::TMPParser;
using quorvel::TPoint;
using quorvel::testing::kExample;
using quorvel::testing::ReadFile;

class Makemp : public quorvel::testing::TMetricsRunTest {
protected:
    // The model's text, or "" after a failed run (reported).
    std::string Make(std::vector<std::string> args)
    {
        args.insert(args.end(), {"--output", Path("m.mp")});
        const auto result = Spawn(QUORVEL_MAKEMP_BINARY, args);
        EXPECT_EQ(0, result.status) << result.err;
        EXPECT_EQ("", result.err);
        return result.status == 0 ? ReadFile(Path("m.mp")) : "";
    }

    // The weighted centroid of every year of the model Make wrote last.
    std::vector<TPoint> Centroids()
    {
        const auto patches = TMPParser::LoadMP(Path("m.mp"), 0);
        const auto centroids = TCentroidTools::WeightedMeans(*patches);
        std::vector<TPoint> points;
        for (const auto& [year, point] : centroids->GetEntries())
            points.push_back(point);
        return points;
    }
};

// Sample standard deviation of the year-to-year steps of one coordinate.
double StepSd(const std::vector<TPoint>& points, bool x)
{
    std::vector<double> steps;
    for (std::size_t i = 1; i < points.size(); ++i)
        steps.push_back(x ? points[i].X() - points[i - 1].X() : points[i].Y() - points[i - 1].Y());
    double mean = 0.0;
    for (const double s : steps)
        mean += s / static_cast<double>(steps.size());
    double squares = 0.0;
    for (const double s : steps)
        squares += (s - mean) * (s - mean);
    return std::sqrt(squares / static_cast<double>(steps.size() - 1));
}

// The generator's defaults made the bundled example; a model without
// --drift and --noise (or with --noise 0) must stay those bytes.
TEST_F(Makemp, DefaultsMakeTheBundledExample)
{
    const std::string example = ReadFile(kExample);
    ASSERT_FALSE(example.empty());
    EXPECT_EQ(example, Make({}));
    EXPECT_EQ(example, Make({"--noise", "0"}));
}

TEST_F(Makemp, DriftMovesTheCentroidAtTheGivenRate)
{
    // A 30 x 30 grid, wide enough that the range stays on it for 20 years.
    // --drift, as the header line gives it, drift x, drift y
    const struct {
        const char* drift;
        const char* header;
        double dx, dy;
    } kCases[] = {{"0.1,-0.05", "0.1,-0.05", 0.1, -0.05}, {"-.2,+0.150", "-0.2,0.15", -0.2, 0.15}, {"0,0", "0,0", 0, 0}};
    for (const auto& c : kCases) {
        const std::string drift = c.drift;
        const std::string text = Make({"--patches", "900", "--years", "21", "--seed", "2", "--drift", drift});
        const std::vector<TPoint> centroids = Centroids();
        ASSERT_EQ(21u, centroids.size());
        // The centre starts in the middle of the grid (15.5, 15.5); the
        // patches' random capacities and yearly noise move the centroid by
        // a few tenths of a grid unit around it.
        EXPECT_NEAR(15.5, centroids[0].X(), 0.4) << drift;
        EXPECT_NEAR(15.5, centroids[0].Y(), 0.4) << drift;
        EXPECT_NEAR(20 * c.dx, centroids[20].X() - centroids[0].X(), 0.3) << drift;
        EXPECT_NEAR(20 * c.dy, centroids[20].Y() - centroids[0].Y(), 0.3) << drift;
        EXPECT_NE(std::string::npos, text.find(std::string("--seed 2 --resolution 2.5 --drift ") + c.header + "\n")) << drift;
    }
}

TEST_F(Makemp, NoiseIsASeededRandomWalkOfTheGivenSpread)
{
    const std::vector<std::string> args{"--patches", "900", "--years", "101", "--drift", "0,0", "--noise", "0.2"};
    auto withSeed = [&args](const char* seed) {
        std::vector<std::string> all = args;
        all.insert(all.end(), {"--seed", seed});
        return all;
    };
    const std::string first = Make(withSeed("3"));
    const std::vector<TPoint> walk = Centroids();
    EXPECT_EQ(first, Make(withSeed("3")));
    EXPECT_NE(first, Make(withSeed("4")));
    EXPECT_NE(std::string::npos, first.find("--drift 0,0 --noise 0.2\n"));
    // Yearly steps of 0.2 grid units (standard deviation) on each axis, over
    // the centroid's own wobble of about 0.05 from the patches' noise.
    EXPECT_NEAR(0.2, StepSd(walk, true), 0.04);
    EXPECT_NEAR(0.2, StepSd(walk, false), 0.04);
    Make({"--patches", "900", "--years", "101", "--drift", "0,0", "--seed", "3"});
    EXPECT_LT(StepSd(Centroids(), true), 0.08);
}

TEST_F(Makemp, BadDriftAndNoiseAreUsageErrors)
{
    // option, value, message after "quorvel-makemp: "
    const struct {
        const char* option;
        const char* value;
        const char* message;
    } kCases[] = {
        {"--drift", "0.1", "--drift needs DX,DY: two numbers from -1000 to 1000 with at most 6 decimals, not \"0.1\""},
        {"--drift", "0.1,0,0", "--drift needs DX,DY: two numbers from -1000 to 1000 with at most 6 decimals, not "
                               "\"0.1,0,0\""},
        {"--drift", "1e-3,0", "--drift needs DX,DY: two numbers from -1000 to 1000 with at most 6 decimals, not "
                              "\"1e-3,0\""},
        {"--drift", "0,1000.5", "--drift needs DX,DY: two numbers from -1000 to 1000 with at most 6 decimals, not "
                                "\"0,1000.5\""},
        {"--drift", "0.0000001,0", "--drift needs DX,DY: two numbers from -1000 to 1000 with at most 6 decimals, "
                                   "not \"0.0000001,0\""},
        {"--drift", ",", "--drift needs DX,DY: two numbers from -1000 to 1000 with at most 6 decimals, not \",\""},
        {"--noise", "-0.1", "--noise needs a number from 0 to 1000 with at most 6 decimals, not \"-0.1\""},
        {"--noise", "nan", "--noise needs a number from 0 to 1000 with at most 6 decimals, not \"nan\""},
        {"--noise", "", "--noise needs a number from 0 to 1000 with at most 6 decimals, not \"\""},
    };
    for (const auto& c : kCases) {
        const auto result = Spawn(QUORVEL_MAKEMP_BINARY, {c.option, c.value});
        EXPECT_EQ(std::string("quorvel-makemp: ") + c.message + " (see --help)\n", result.err) << c.value;
        EXPECT_EQ(2, result.status) << c.value;
        EXPECT_EQ("", result.out) << c.value;
    }
}

} // namespace
