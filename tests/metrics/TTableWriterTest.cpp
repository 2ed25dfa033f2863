/*
 * Tests TTableWriter, which renders a file name, optional label values and per-year metric columns
 * as CSV, TSV or JSON Lines text. Each test builds a writer from a format and column names, then
 * compares Header() and Rows() with expected text byte for byte. TwoYears supplies one fixture
 * whose values cover the cases where the formats differ. FormatNumber is checked on its own: its
 * text must parse back to the same bits.
 */
#include "metrics/TTableWriter.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using quorvel::TMetricsOptions;
using quorvel::TModelMetrics;
using quorvel::TTableWriter;
using TFormat = quorvel::TMetricsOptions::TFormat;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Two years, two columns: a = 0.1, 1e300 and b = NaN, -inf.
TModelMetrics TwoYears()
{
    TModelMetrics metrics;
    metrics.Years = {-5, 2000};
    // Columns holds one vector per column in year order, so Columns[0][1] = 1e300 is column a for
    // year 2000.
    metrics.Columns = {{0.1, 1e300}, {kNaN, -kInf}};
    return metrics;
}

TEST(TTableWriter, Formats)
{
    // One case per format or escaping rule: the writer's format, the file name passed to Rows, and
    // the exact header and row text expected.
    const struct {
        TFormat format;
        const char* file;
        const char* header;
        const char* rows;
    } kCases[] = {
        {TFormat::Csv, "runs/a.mp", "file,year,a,b\n", "runs/a.mp,-5,0.1,\nruns/a.mp,2000,1e+300,-inf\n"},
        // RFC 4180 quoting for names that need it.
        {TFormat::Csv, "x,\"y\".mp", "file,year,a,b\n", "\"x,\"\"y\"\".mp\",-5,0.1,\n\"x,\"\"y\"\".mp\",2000,1e+300,-inf\n"},
        {TFormat::Tsv, "a\tb\\c\n.mp", "file\tyear\ta\tb\n",
         "a\\tb\\\\c\\n.mp\t-5\t0.1\t\na\\tb\\\\c\\n.mp\t2000\t1e+300\t-inf\n"},
        // JSON has no NaN or infinities: both are null.
        {TFormat::Jsonl, "q\"\\\x01.mp", "",
         "{\"file\":\"q\\\"\\\\\\u0001.mp\",\"year\":-5,\"a\":0.1,\"b\":null}\n"
         "{\"file\":\"q\\\"\\\\\\u0001.mp\",\"year\":2000,\"a\":1e+300,\"b\":null}\n"},
    };
    // Jsonl expects an empty header, since each of its lines names its own fields.
    for (const auto& c : kCases) {
        const TTableWriter writer(c.format, {"a", "b"});
        // Streaming the file name labels a failing case in the test output.
        EXPECT_EQ(c.header, writer.Header()) << c.file;
        EXPECT_EQ(c.rows, writer.Rows(c.file, TwoYears())) << c.file;
    }
}

// Label columns come after "file", written like file names.
TEST(TTableWriter, LabelColumns)
{
    // The second label holds a comma, a quote and a tab, so each format's escaping shows in the
    // label columns too.
    const std::vector<std::string> labels{"warm", "a,\"b\"\t"};
    const struct {
        TFormat format;
        const char* header;
        const char* firstRow;
    } kCases[] = {
        {TFormat::Csv, "file,scenario,note,year,a,b\n", "r.mp,warm,\"a,\"\"b\"\"\t\",-5,0.1,\n"},
        {TFormat::Tsv, "file\tscenario\tnote\tyear\ta\tb\n", "r.mp\twarm\ta,\"b\"\\t\t-5\t0.1\t\n"},
        {TFormat::Jsonl, "", "{\"file\":\"r.mp\",\"scenario\":\"warm\",\"note\":\"a,\\\"b\\\"\\t\",\"year\":-5,\"a\":0.1,"
                             "\"b\":null}\n"},
    };
    for (const auto& c : kCases) {
        const TTableWriter writer(c.format, {"a", "b"}, {"scenario", "note"});
        EXPECT_EQ(c.header, writer.Header());
        const std::string rows = writer.Rows("r.mp", TwoYears(), labels);
        // Only the first row is compared: substr keeps the text up to and including the first
        // newline.
        EXPECT_EQ(c.firstRow, rows.substr(0, rows.find('\n') + 1));
    }
}

TEST(TTableWriter, JsonFileNamesAreValidUtf8)
{
    // columns: file name bytes, the JSON string written for it. Well-formed
    // UTF-8 passes unchanged; every byte of a malformed sequence is \ufffd.
    const struct {
        const char* file;
        const char* json;
    } kCases[] = {
        {"caf\xc3\xa9.mp", "\"caf\xc3\xa9.mp\""},                         // é
        {"\xe2\x82\xac\xf0\x9f\x90\x9f", "\"\xe2\x82\xac\xf0\x9f\x90\x9f\""}, // U+20AC, U+1F41F
        {"caf\xe9.mp", "\"caf\\ufffd.mp\""},                               // Latin-1 é
        {"\xc3", "\"\\ufffd\""},                                           // cut short at the end
        {"\xc3(", "\"\\ufffd(\""},                                         // cut short by ASCII
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                                // overlong /
        {"\xe0\x80\xaf", "\"\\ufffd\\ufffd\\ufffd\""},                     // overlong /
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},                     // surrogate U+D800
        {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},          // above U+10FFFF
        {"\xff\xfe", "\"\\ufffd\\ufffd\""},
        {"\x1f\x7f", "\"\\u001f\x7f\""},
    };
    // With no metric columns, each row holds only file and year, which isolates how the name is
    // encoded.
    const TTableWriter writer(TFormat::Jsonl, {});
    TModelMetrics metrics;
    // One year gives exactly one row per Rows call.
    metrics.Years = {1};
    for (const auto& c : kCases)
        EXPECT_EQ(std::string("{\"file\":") + c.json + ",\"year\":1}\n", writer.Rows(c.file, metrics)) << c.json;
    // CSV keeps the bytes of the name.
    EXPECT_EQ("caf\xe9.mp,1\n", TTableWriter(TFormat::Csv, {}).Rows("caf\xe9.mp", metrics));
}

TEST(TTableWriter, NumbersReadBackExactly)
{
    // NaN gives empty text, the same empty field seen in the CSV and TSV cases.
    EXPECT_EQ("", TTableWriter::FormatNumber(kNaN));
    EXPECT_EQ("0", TTableWriter::FormatNumber(0.0));
    // Negative zero keeps its sign, so its bits survive the round trip.
    EXPECT_EQ("-0", TTableWriter::FormatNumber(-0.0));
    EXPECT_EQ("12", TTableWriter::FormatNumber(12.0));
    EXPECT_EQ("0.30000000000000004", TTableWriter::FormatNumber(0.1 + 0.2));
    EXPECT_EQ("5e-324", TTableWriter::FormatNumber(std::numeric_limits<double>::denorm_min()));
    // The fixed seed makes the 100000 samples the same on every run.
    std::mt19937_64 random(7);
    for (int i = 0; i < 100000; ++i) {
        // Random bit patterns read as doubles cover every exponent, subnormals included.
        std::uint64_t bits = random();
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        // NaN and infinities are skipped, since NaN formats to empty text.
        if (!std::isfinite(value))
            continue;
        const std::string text = TTableWriter::FormatNumber(value);
        double back = 0.0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), back);
        // from_chars must consume the whole text, so trailing characters fail the check.
        ASSERT_TRUE(error == std::errc() && end == text.data() + text.size()) << text;
        // memcmp compares bits, so 0 and -0 count as different, unlike ==.
        ASSERT_EQ(0, std::memcmp(&value, &back, sizeof value)) << text;
    }
}

} // namespace
