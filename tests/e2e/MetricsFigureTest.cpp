// End-to-end tests of the figure of quorvel-metrics: each format opened by
// a program that shows it (headless Chromium for SVG, poppler for PDF, a
// PNG decoder) and the pixels checked; what the figure says, read back from
// the PDF's text.

#include "TMetricsRunTest.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using quorvel::testing::kExample;
using quorvel::testing::ReadFile;
using quorvel::testing::TResult;
using MetricsFigure = quorvel::testing::TMetricsRunTest;

// These two values are looked for in rendered images by ExpectAFigure, which reads them as the
// colours of the first two models.
constexpr std::uint32_t kBlue = 0x0072b2, kVermillion = 0xd55e00;

// A decoded image kept as one 0xRRGGBB value per pixel, row by row from the top, so pixels.size()
// is width * height whenever decoding succeeded.
struct TImage {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint32_t> pixels; // 0xRRGGBB

    // Pixels close to `target`.
    std::size_t Near(std::uint32_t target) const
    {
        // A pixel counts when its squared RGB distance from `target` is below 900. A pixel 17 off
        // in each channel gives 3 * 289 = 867 and counts; one 18 off gives 972 and does not.
        std::size_t count = 0;
        for (const std::uint32_t pixel : pixels) {
            const int dr = static_cast<int>(pixel >> 16) - static_cast<int>(target >> 16);
            const int dg = static_cast<int>((pixel >> 8) & 0xff) - static_cast<int>((target >> 8) & 0xff);
            const int db = static_cast<int>(pixel & 0xff) - static_cast<int>(target & 0xff);
            count += dr * dr + dg * dg + db * db < 30 * 30 ? 1 : 0;
        }
        return count;
    }
};

std::uint32_t BigEndian(const std::string& bytes, std::size_t at)
{
    // Reads four bytes from `at` onward, most significant first, as PNG stores its lengths and
    // sizes; the caller keeps at + 4 within `bytes`.
    return (std::uint32_t{static_cast<unsigned char>(bytes[at])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8) |
           std::uint32_t{static_cast<unsigned char>(bytes[at + 3])};
}

// Decodes an 8-bit, non-interlaced RGB or RGBA PNG; empty on anything else.
// Its own decoder, so that the test does not read the figure with the
// library that wrote it.
TImage DecodePng(const std::string& png)
{
    TImage image;
    // Anything without the eight-byte PNG signature gives an empty image, width and height 0.
    if (png.size() < 8 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
        return image;
    std::string compressed;
    unsigned channels = 0;
    // Each chunk is a 4-byte length, a 4-byte type, `length` data bytes and 4 trailing bytes,
    // hence the step of 12 + length; the trailing four are passed over unread.
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::uint32_t length = BigEndian(png, at);
        const std::string type = png.substr(at + 4, 4);
        // A chunk that runs past the end of the file gives an empty image, not a partial one.
        if (at + 12 + length > png.size())
            return TImage();
        if (type == "IHDR") {
            image.width = BigEndian(png, at + 8);
            image.height = BigEndian(png, at + 12);
            // Bit depth, colour type and interlace method sit at data offsets 8, 9 and 12 of IHDR,
            // which is 8 bytes past `at`.
            const int depth = png[at + 16], colour = png[at + 17], interlace = png[at + 20];
            if (depth != 8 || (colour != 2 && colour != 6) || interlace != 0)
                return TImage();
            // Colour type 2 is RGB and 6 is RGBA in the PNG standard, so three or four bytes per
            // pixel.
            channels = colour == 2 ? 3 : 4;
        } else if (type == "IDAT") {
            // The zlib stream may be split over several IDAT chunks; they are joined in file order
            // before a single inflate.
            compressed += png.substr(at + 8, length);
        }
        at += 12 + length;
    }
    // Each scanline is `stride` bytes preceded by one filter byte, so the inflated data must be
    // exactly (stride + 1) * height bytes.
    const std::size_t stride = std::size_t{image.width} * channels;
    std::vector<unsigned char> raw((stride + 1) * image.height);
    uLongf size = static_cast<uLongf>(raw.size());
    // channels is still 0 when no accepted IHDR came first; an inflate that fails or yields any
    // other byte count also gives an empty image.
    if (channels == 0 ||
        uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(compressed.data()),
                   static_cast<uLong>(compressed.size())) != Z_OK ||
        size != raw.size())
        return TImage();
    // `previous` starts as zeros because the standard treats the row above the first as all zero
    // for Up, Average and Paeth.
    std::vector<unsigned char> previous(stride, 0), row(stride);
    image.pixels.reserve(std::size_t{image.width} * image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const unsigned char filter = raw[y * (stride + 1)];
        const unsigned char* in = &raw[y * (stride + 1) + 1];
        for (std::size_t i = 0; i < stride; ++i) {
            // a is the same channel one pixel to the left in the row being rebuilt, b the byte
            // above, c the byte above-left; bytes left of the first pixel count as 0.
            const int a = i >= channels ? row[i - channels] : 0;
            const int b = previous[i];
            const int c = i >= channels ? previous[i - channels] : 0;
            int predictor = 0;
            // Filter 1 is Sub, 2 Up, 3 Average (rounded down), 4 Paeth; 0 and any unknown type add
            // nothing.
            switch (filter) {
            case 1: predictor = a; break;
            case 2: predictor = b; break;
            case 3: predictor = (a + b) / 2; break;
            case 4: {
                // Paeth picks whichever of a, b, c is nearest to a + b - c, preferring a, then b.
                // With a = 10, b = 20, c = 15: p = 15, pa = 5, pb = 5, pc = 0, so c.
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            default: break;
            }
            // The sum wraps modulo 256 through the cast, as PNG filtering requires.
            row[i] = static_cast<unsigned char>(in[i] + predictor);
        }
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const unsigned char* p = &row[x * channels];
            // Only the first three bytes of each pixel are kept; the alpha byte of an RGBA image
            // is dropped.
            image.pixels.push_back((std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]);
        }
        // The rebuilt row, not the filtered bytes, is what the next row's Up, Average and Paeth
        // predict from.
        previous = row;
    }
    return image;
}

// White paper with frames, text and lines on it, blue and vermillion (the
// first two models' colours) among them.
void ExpectAFigure(const TImage& image)
{
    // Only exact 0xffffff counts as white. The figure must be over half white, at least 2%
    // non-white, and hold over 100 pixels near each model colour.
    std::size_t white = 0;
    for (const std::uint32_t pixel : image.pixels)
        white += pixel == 0xffffff ? 1 : 0;
    EXPECT_GT(white, image.pixels.size() / 2);
    EXPECT_GT(image.pixels.size() - white, image.pixels.size() / 50);
    EXPECT_GT(image.Near(kBlue), 100u) << "no blue line";
    EXPECT_GT(image.Near(kVermillion), 100u) << "no vermillion line";
}

// Names in `folder` that are temporary files of an output ("f.svg.tmp-...").
std::size_t Temporaries(const std::string& folder)
{
    std::size_t count = 0;
    // A folder that cannot be opened counts as having no temporaries.
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            count += std::string(entry->d_name).find(".tmp-") != std::string::npos ? 1 : 0;
        closedir(dir);
    }
    return count;
}

// A program of poppler-utils, or empty (and the test skipped by the caller)
// when it is not installed.
std::string Poppler(const char* name)
{
    // Only /usr/bin is looked in; the program is never searched for on PATH.
    const std::string path = std::string("/usr/bin/") + name;
    return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

// A macro rather than a function because GTEST_SKIP returns from the test body it appears in.
#define REQUIRE_POPPLER(path)                                                                                        \
    if ((path).empty())                                                                                              \
    GTEST_SKIP() << "poppler-utils is missing (installed by tools/install-deps.sh): the PDF was written but not "    \
                    "opened"

// The SVG's page size is read from its text, the file is screenshotted by headless Chromium at
// that size, and the decoded screenshot must have exactly those pixels and look like a figure.
TEST_F(MetricsFigure, TheSvgRendersInABrowser)
{
    const std::string model = MakeModel("m.mp", 150, 30, 3);
    const std::string svgPath = Path("figure.svg");
    const auto run = Run({"--plot", svgPath, "--burn-in", "2", kExample, model});
    ASSERT_EQ(0, run.status) << run.err;
    const std::string svg = ReadFile(svgPath);
    ASSERT_NE(std::string::npos, svg.find("</svg>"));
    // The page in points; the browser shows 96 pixels per inch.
    const auto width = svg.find("width=\""), height = svg.find("height=\"");
    ASSERT_NE(std::string::npos, width);
    ASSERT_NE(std::string::npos, height);
    // The offsets skip `width="` (7 characters) and `height="` (8); atof stops at the first
    // character that is not part of the number.
    const double widthPt = std::atof(svg.c_str() + width + 7), heightPt = std::atof(svg.c_str() + height + 8);
    // 174 mm is 174 / 25.4 * 72 ≈ 493.2 points.
    EXPECT_NEAR(174.0 / 25.4 * 72.0, widthPt, 0.01);
    // At 96 pixels per 72 points, 493.2 points gives ceil(657.6) = 658 pixels.
    const auto pixels = [](double points) { return static_cast<std::uint32_t>(std::ceil(points * 96.0 / 72.0)); };

    const char* chromium = "/usr/bin/chromium";
    if (access(chromium, X_OK) != 0)
        GTEST_SKIP() << "/usr/bin/chromium is missing (Debian package chromium, installed by "
                        "tools/install-deps.sh): the figure was written but not rendered";
    const std::string png = Path("figure.png");
    // timeout ends the browser after 120 seconds; the profile folder lies inside the test's own
    // folder.
    const auto shot = Spawn("/usr/bin/timeout",
                            {"120", chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                             "--no-first-run", "--disable-background-networking", "--disable-component-update",
                             "--disable-sync", "--hide-scrollbars", "--user-data-dir=" + Path("chromium-profile"),
                             "--screenshot=" + png,
                             "--window-size=" + std::to_string(pixels(widthPt)) + "," +
                                 std::to_string(pixels(heightPt)),
                             "file://" + svgPath});
    ASSERT_EQ(0, shot.status) << shot.err;
    const TImage image = DecodePng(ReadFile(png));
    // An image the decoder refused has width 0, so this check also catches a screenshot it could
    // not read.
    ASSERT_EQ(pixels(widthPt), image.width) << "not a PNG this test can read";
    ASSERT_EQ(pixels(heightPt), image.height);
    ExpectAFigure(image);
}

TEST_F(MetricsFigure, ThePdfRasterisesWithItsFontsEmbedded)
{
    const std::string model = MakeModel("m.mp", 150, 30, 3);
    const std::string pdf = Path("figure.pdf");
    const auto run = Run({"--plot", pdf, "--plot-size", "120x90", kExample, model});
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ(0u, ReadFile(pdf).find("%PDF-"));
    const std::string pdftoppm = Poppler("pdftoppm"), pdffonts = Poppler("pdffonts");
    REQUIRE_POPPLER(pdftoppm);
    REQUIRE_POPPLER(pdffonts);
    const auto fonts = Spawn(pdffonts, {pdf});
    ASSERT_EQ(0, fonts.status) << fonts.err;
    // name, type, encoding, then "emb sub uni object ID": every font embedded.
    std::size_t listed = 0;
    // The scan starts at the newline ending the dashed separator line, so every following line is
    // one font.
    for (std::size_t at = fonts.out.find("\n", fonts.out.find("-----")); at != std::string::npos;
         at = fonts.out.find('\n', at + 1)) {
        // For the last line the next find gives npos, and substr then takes the rest of the
        // output.
        const std::string line = fonts.out.substr(at + 1, fonts.out.find('\n', at + 1) - at - 1);
        if (line.empty())
            continue;
        ++listed;
        EXPECT_NE(std::string::npos, line.find(" yes yes yes ")) << line;
    }
    EXPECT_GE(listed, 2u) << fonts.out; // regular and bold

    // 120 x 90 mm at 100 dpi, rounded up.
    const auto raster = Spawn(pdftoppm, {"-r", "100", "-png", "-singlefile", pdf, Path("page")});
    ASSERT_EQ(0, raster.status) << raster.err;
    const TImage image = DecodePng(ReadFile(Path("page.png")));
    // 120 / 25.4 * 100 ≈ 472.4 rounds up to 473, and 90 mm gives 354.3, so 355.
    EXPECT_EQ(473u, image.width);
    EXPECT_EQ(355u, image.height);
    ExpectAFigure(image);
}

TEST_F(MetricsFigure, ThePngHasTheAskedPixels)
{
    const std::string model = MakeModel("m.mp", 150, 30, 3);
    const std::string png = Path("figure.PNG");
    // The upper-case extension must still give a PNG, which DecodePng would otherwise refuse.
    const auto run = Run({"--plot", png, "--plot-size", "150x100", "--plot-dpi", "200", kExample, model});
    ASSERT_EQ(0, run.status) << run.err;
    const std::string bytes = ReadFile(png);
    const TImage image = DecodePng(bytes);
    // 150 x 100 mm at 200 dpi; the resolution stored as 7874 pixels per metre.
    EXPECT_EQ(1181u, image.width);
    EXPECT_EQ(787u, image.height);
    EXPECT_NE(std::string::npos, bytes.find(std::string("pHYs\x00\x00\x1e\xc2\x00\x00\x1e\xc2\x01", 13)));
    ExpectAFigure(image);
}

TEST_F(MetricsFigure, TheSameRunMakesTheSameFile)
{
    const std::string model = MakeModel("m.mp", 100, 40, 4);
    for (const std::string format : {"pdf", "svg", "png"}) {
        const std::string first = Path("a." + format), second = Path("b." + format);
        // The second run differs only by --jobs 1, so the files must not depend on how many jobs
        // run.
        ASSERT_EQ(0, Run({"--plot", first, "--compare", kExample, kExample, model}).status);
        ASSERT_EQ(0, Run({"--jobs", "1", "--plot", second, "--compare", kExample, kExample, model}).status);
        EXPECT_TRUE(ReadFile(first) == ReadFile(second)) << format;
        // A size floor, so that two equal but near-empty files cannot pass.
        EXPECT_GT(ReadFile(first).size(), 5000u);
    }
}

// What the figure says, as the PDF's text: units, names, the summary.
TEST_F(MetricsFigure, TheFigureSaysWhatItShows)
{
    const std::string pdftotext = Poppler("pdftotext");
    auto text = [&](const std::vector<std::string>& args) {
        // Every call writes the same f.pdf, so each call reads back the figure of its own run.
        std::vector<std::string> all{"--start-year", "2000", "--burn-in", "2", "--plot", Path("f.pdf")};
        all.insert(all.end(), args.begin(), args.end());
        const TResult run = Run(all);
        EXPECT_EQ(0, run.status) << run.err;
        const TResult words = Spawn(pdftotext, {Path("f.pdf"), "-"});
        EXPECT_EQ(0, words.status) << words.err;
        // One space for any white space: an axis label may take two lines.
        std::string spaced;
        // Runs of white space shrink to one space and leading white space is dropped, so a phrase
        // is found even when it is split over lines.
        for (const char c : words.out)
            if (!std::isspace(static_cast<unsigned char>(c)))
                spaced += c;
            else if (!spaced.empty() && spaced.back() != ' ')
                spaced += ' ';
        return spaced;
    };
    REQUIRE_POPPLER(pdftotext);
    // The example gives a resolution of 2.5 km, so in the mixed run the "1 of 2" line can only
    // refer to this model.
    const std::string plain = MakeModel("plain.mp", 60, 12, 3, "0");
    const std::string sameA = Path("scenario_A/out.mp"), sameB = Path("scenario_B/out.mp");
    ASSERT_EQ(0, mkdir(Path("scenario_A").c_str(), 0755));
    ASSERT_EQ(0, mkdir(Path("scenario_B").c_str(), 0755));
    MakeModel("scenario_A/out.mp", 60, 40, 5);
    MakeModel("scenario_B/out.mp", 60, 40, 6);

    // Every panel in km, the reference year marked, the baseline named;
    // two files of one name told apart by their folders.
    const std::string km = text({"--compare", kExample, kExample, sameA, sameB});
    // "MCP area (km" stops before the squared unit so that the check does not depend on how the
    // exponent is written.
    for (const char* words : {"centroid x (km)", "shift distance (km)", "MCP area (km", "reference year 2002",
                              "baseline example.mp", "scenario_A/out.mp", "scenario_B/out.mp"})
        EXPECT_NE(std::string::npos, km.find(words)) << words << " in\n" << km;
    // A file without resolution puts every panel in grid units, and says so.
    const std::string mixed = text({kExample, plain});
    for (const char* words : {"centroid y (grid units)", "shift distance (grid units)",
                              "1 of 2 files give no resolution"})
        EXPECT_NE(std::string::npos, mixed.find(words)) << words << " in\n" << mixed;
    EXPECT_EQ(std::string::npos, mixed.find("(km)"));
    // --resolution makes the resolution known.
    EXPECT_NE(std::string::npos, text({"--resolution", "0.5", plain}).find("shift distance (km)"));

    // 30 models: the legend holds the summary, not 30 files.
    std::vector<std::string> many;
    for (int k = 1; k <= 30; ++k)
        many.push_back(MakeModel("run" + std::to_string(k) + ".mp", 40, 12, k));
    const std::string summary = text(many);
    // The literals are split after each hex escape because a hex escape would otherwise swallow
    // the following digits 7 and 5.
    for (const char* words : {"median of 30 models", "25\xe2\x80\x93" "75 % of models", "5\xe2\x80\x93" "95 % of models",
                              "single models"})
        EXPECT_NE(std::string::npos, summary.find(words)) << words << " in\n" << summary;
    // "run1" would also match run10 to run19, so no file name of these models may appear at all.
    EXPECT_EQ(std::string::npos, summary.find("run1")) << summary;
}

// The figure is drawn by quorvel-plot beside quorvel-metrics, after the
// table is complete: whatever becomes of it, the table is there, the old
// figure stays, no temporary file is left, and one line says why.
TEST_F(MetricsFigure, AFigureThatFailsCostsNeitherTheTableNorTheOldFigure)
{
    // The binary is copied into its own folder so that the quorvel-plot beside it is the one this
    // test controls.
    ASSERT_EQ(0, mkdir(Path("bin").c_str(), 0755));
    const std::string metrics = Path("bin/quorvel-metrics"), plot = Path("bin/quorvel-plot");
    ASSERT_EQ(0, system(("cp '" QUORVEL_METRICS_BINARY "' '" + metrics + "'").c_str()));
    // The table of a normal run, which each failing run must still write in full.
    const std::string expected = Run({kExample}).out;
    // columns: the figure program's script (none: no program), the reason
    const std::pair<const char*, std::string> kCases[] = {
        {nullptr, "cannot run " + plot + ": No such file or directory"},
        {"cat > /dev/null; echo 'Fontconfig error: out of memory' >&2; kill -SEGV $$",
         "quorvel-plot was killed by signal 11 (Segmentation fault) after: Fontconfig error: out of memory"},
        {"echo 'out of memory' >&2; exit 1", "out of memory"},
    };
    for (const auto& [script, reason] : kCases) {
        SCOPED_TRACE(script ? script : "no quorvel-plot");
        // Each case starts without the previous case's script; the first case runs with no program
        // at all.
        std::remove(plot.c_str());
        if (script) {
            // The temporary stream is closed at the end of the statement, before chmod and before
            // the run.
            std::ofstream(plot) << "#!/bin/sh\n" << script << "\n";
            ASSERT_EQ(0, chmod(plot.c_str(), 0755));
        }
        // Old contents are written before each run: the table must be replaced, the figure left as
        // it was.
        Write("t.csv", "old table\n");
        Write("f.svg", "old figure\n");
        const auto run = Spawn(metrics, {"--output", Path("t.csv"), "--plot", Path("f.svg"), kExample});
        // Status 1 even though the table was written in full.
        EXPECT_EQ(1, run.status);
        EXPECT_EQ("quorvel-metrics: cannot draw the figure \"" + Path("f.svg") + "\": " + reason + "\n", run.err);
        EXPECT_EQ(expected, ReadFile(Path("t.csv")));
        EXPECT_EQ("old figure\n", ReadFile(Path("f.svg")));
        EXPECT_EQ(0u, Temporaries(dir_));
    }
    // A file that failed is still counted when the figure fails after the table.
    const auto run = Spawn(metrics, {"--output", Path("t.csv"), "--plot", Path("f.svg"), kExample, Path("none.mp")});
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.err.find("quorvel-metrics: cannot draw the figure \"" + Path("f.svg") + "\": "))
        << run.err;
    EXPECT_TRUE(run.err.ends_with("quorvel-metrics: 1 of 2 files failed\n")) << run.err;
    EXPECT_EQ(expected, ReadFile(Path("t.csv")));
}

TEST_F(MetricsFigure, APageTooLowForTheFigureGrowsWithAWarning)
{
    // Eight models on a page 40 mm high, too low for the panels and their legend.
    std::vector<std::string> args{"--plot", Path("low.svg"), "--plot-size", "174x40"};
    for (int k = 1; k <= 8; ++k) {
        std::string name = std::to_string(k);
        name += ".mp";
        args.push_back(MakeModel(name, 40, 12, k));
    }
    const auto run = Run(args);
    // Growing the page is a warning only: the run still exits with 0.
    EXPECT_EQ(0, run.status);
    // Position 0 means the warning is the first thing written to standard error.
    EXPECT_EQ(0u, run.err.find("quorvel-metrics: " + Path("low.svg") +
                                ": the panels and the legend need a height of "))
        << run.err;
    EXPECT_NE(std::string::npos, run.err.find(" mm: the figure is that tall instead of 40 mm\n")) << run.err;
}

} // namespace
