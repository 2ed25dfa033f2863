#pragma once

// Shared harness of the quorvel-metrics end-to-end tests: the program run
// in a scratch folder, and its CSV table read back by column name.

#include "TProgramRun.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace quorvel::testing {

inline const std::string kExample = std::string(QUORVEL_EXAMPLES) + "/example.mp";

inline std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        fields.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return fields;
        start = end + 1;
    }
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines = Split(text, '\n');
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

// A cell as a number: empty is NaN; anything else must read back whole.
inline double Number(const std::string& cell)
{
    if (cell.empty() || cell == "null")
        return std::numeric_limits<double>::quiet_NaN();
    double value = 0.0;
    const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
    EXPECT_TRUE(error == std::errc() && end == cell.data() + cell.size()) << "not a number: \"" << cell << "\"";
    return value;
}

// Same double, bit for bit; NaN matches NaN.
inline bool Same(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A CSV or TSV table without quoted fields, by column name.
struct TTable {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;

    static TTable Parse(const std::string& text, char separator = ',')
    {
        TTable table;
        const auto lines = Lines(text);
        if (lines.empty())
            return table;
        table.header = Split(lines[0], separator);
        for (std::size_t i = 1; i < lines.size(); ++i) {
            table.rows.push_back(Split(lines[i], separator));
            EXPECT_EQ(table.header.size(), table.rows.back().size()) << lines[i];
        }
        return table;
    }
    std::size_t Column(const std::string& name) const
    {
        const auto it = std::find(header.begin(), header.end(), name);
        EXPECT_NE(header.end(), it) << "no column " << name;
        return static_cast<std::size_t>(it - header.begin());
    }
    const std::string& Cell(std::size_t row, const std::string& name) const { return rows.at(row).at(Column(name)); }
    double Value(std::size_t row, const std::string& name) const { return Number(Cell(row, name)); }
};

// The text of a small MP file: `patches` patches on a grid six columns wide
// (x = 0 to 5, so that many share an x), `years` years in which nobody lives
// from position gapFrom to gapTo, about one patch-year in five empty, and a
// population that grows towards larger x over the years. `resolution` 0
// writes no resolution line.
inline std::string GappedModel(int patches, int years, int gapFrom, int gapTo, double resolution,
                               std::uint32_t seed = 1)
{
    constexpr int kColumns = 6;
    std::string text = "Metapopulation model written by a test\n";
    char number[64];
    if (resolution > 0) {
        std::snprintf(number, sizeof number, "Cell length %g km\n", resolution);
        text += number;
    }
    for (int p = 0; p < patches; ++p) {
        std::snprintf(number, sizeof number, "Pop %d,%d,%.2f,0,BH\n", p + 1, p % kColumns, p / kColumns + 0.25 * (p % 3));
        text += number;
    }
    text += "Migration\nSimulation results\nPop. ALL\n";
    for (int t = 0; t < years; ++t)
        text += "total of year " + std::to_string(t) + "\n";
    std::uint32_t state = seed;
    for (int p = 0; p < patches; ++p) {
        text += "Pop. " + std::to_string(p + 1) + "\n";
        for (int t = 0; t < years; ++t) {
            state = state * 1664525u + 1013904223u;
            double value = 0.0;
            if ((t < gapFrom || t > gapTo) && (state >> 16) % 5 != 0)
                value = static_cast<double>((state >> 8) % 10000) / 100.0 * (1.0 + (p % kColumns) * t / 10.0);
            std::snprintf(number, sizeof number, "%.4f 0 0 0\n", value);
            text += number;
        }
    }
    return text;
}

inline void ExpectNear(double expected, double actual, const std::string& what)
{
    EXPECT_NEAR(expected, actual, 1e-9 * std::max(1.0, std::fabs(expected))) << what;
}

class TMetricsRunTest : public TProgramRunTest {
protected:
    std::string WriteGzip(const std::string& name, const std::string& text)
    {
        gzFile file = gzopen(Path(name).c_str(), "wb");
        EXPECT_NE(nullptr, file);
        EXPECT_EQ(static_cast<int>(text.size()), gzwrite(file, text.data(), static_cast<unsigned>(text.size())));
        EXPECT_EQ(Z_OK, gzclose(file));
        return Path(name);
    }

    TResult Run(const std::vector<std::string>& args, const std::string& stdinPath = "")
    {
        return Spawn(QUORVEL_METRICS_BINARY, args, stdinPath);
    }

    std::string MakeModel(const std::string& name, int patches, int years, int seed,
                          const std::string& resolution = "2.5")
    {
        const auto result = Spawn(QUORVEL_MAKEMP_BINARY, {"--patches", std::to_string(patches), "--years",
                                                          std::to_string(years), "--seed", std::to_string(seed),
                                                          "--resolution", resolution, "--output", Path(name)});
        EXPECT_EQ(0, result.status) << result.err;
        return Path(name);
    }
};

} // namespace quorvel::testing
