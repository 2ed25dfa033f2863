/*
 * Checks that TModelLoader gives the same model from plain text or gzip, read from a named file or
 * from a pipe descriptor, and that each failure names its source. A generated model is written
 * through small fixture helpers, loaded, and flattened by Dump into a string, so two loads compare
 * as text. Damage is made by flipping single bytes, either in stored data or in the trailer CRC.
 * Pipes are fed by a writer thread while the loader reads the other end.
 */
#include "mp/TModelLoader.h"
#include "testlib/TScratchFolder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

using quorvel::TModelLoader;
using quorvel::TPatches;

namespace {

// Three patches over three years, resolution 2.5, with enough repetition
// that the compressed stream spans several reads.
std::string ModelText()
{
    std::string text = "Cell length 2.5 km\nPop A,0,0\nPop B,10,0\nPop C,0,10\nMigration\nPop. ALL\n";
    const int years = 4000;
    for (int y = 0; y < years; ++y)
        text += "x\n";
    // Population p in year y gets (7p + 13y) mod 50, so patch 1 starts 7, 20, 33; the value 20 is
    // what the damage test later searches for.
    for (int p = 1; p <= 3; ++p) {
        text += "Pop. " + std::to_string(p) + "\n";
        for (int y = 0; y < years; ++y)
            text += std::to_string((p * 7 + y * 13) % 50) + " 0 0\n";
    }
    return text;
}

// Every patch's every (year, population), for comparing two loads.
std::string Dump(const TPatches& patches)
{
    std::string out = std::to_string(patches.GetResolution()) + "\n";
    for (const auto& [name, patch] : patches.GetPatchMap()) {
        out += name;
        for (const double coordinate : {patch->GetX(), patch->GetY()})
            out.append(" ").append(std::to_string(coordinate));
        out += ":";
        patch->ForEachYear([&](int year, double population) {
            out.append(" ").append(std::to_string(year)).append("=").append(std::to_string(population));
        });
        out += "\n";
    }
    return out;
}

class TModelLoaderTest : public quorvel::testing::TScratchFolderTest {
protected:
    std::string WritePlain(const std::string& name, const std::string& text)
    {
        const std::string path = dir_ + "/" + name;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string WriteGzip(const std::string& name, const std::string& text)
    {
        const std::string path = dir_ + "/" + name;
        gzFile file = gzopen(path.c_str(), "wb");
        // EXPECT rather than ASSERT, because gtest's ASSERT macros work only in functions
        // returning void; gzwrite returns the count of uncompressed bytes it took, which must be
        // the whole text.
        EXPECT_NE(nullptr, file);
        EXPECT_EQ(static_cast<int>(text.size()), gzwrite(file, text.data(), static_cast<unsigned>(text.size())));
        EXPECT_EQ(Z_OK, gzclose(file));
        return path;
    }
    std::string ReadBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(TModelLoaderTest, GzipGivesTheSameModelAsPlainText)
{
    const std::string text = ModelText();
    const std::string plain = Dump(*TModelLoader::Load(WritePlain("m.mp", text), 1990));
    EXPECT_NE(std::string::npos, plain.find("Pop A 0.000000 0.000000: 1990=7.000000 1991=20.000000"));
    // The first bytes tell gzip from plain text, not the name.
    EXPECT_EQ(plain, Dump(*TModelLoader::Load(WriteGzip("m.mp.gz", text), 1990)));
    EXPECT_EQ(plain, Dump(*TModelLoader::Load(WriteGzip("gzip.mp", text), 1990)));
    EXPECT_EQ(plain, Dump(*TModelLoader::Load(WritePlain("plain.mp.gz", text), 1990)));
    // Concatenated members are one stream.
    const std::string first = ReadBytes(WriteGzip("a.gz", text.substr(0, 20000)));
    const std::string second = ReadBytes(WriteGzip("b.gz", text.substr(20000)));
    EXPECT_EQ(plain, Dump(*TModelLoader::Load(WritePlain("two.mp.gz", first + second), 1990)));
}

// The model ends with its last block, but the file does not: what follows,
// up to the trailer that tells whether any of it was damaged, is read too,
// from a file as from a pipe.
TEST_F(TModelLoaderTest, DamageAnywhereInAGzipFileFailsIt)
{
    std::string text = ModelText();
    // 200000 lines of 29 bytes add about 5.8 MB after the model, so the trailer lies far past the
    // last population block.
    for (int i = 0; i < 200000; ++i)
        text += "comment after the last block\n";
    // Stored blocks: a changed digit changes the model, and only the CRC
    // tells.
    const std::string path = dir_ + "/stored.mp.gz";
    // Level 0 writes the text verbatim into the file, so a digit can be found and edited by a
    // plain byte search.
    gzFile file = gzopen(path.c_str(), "wb0");
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(static_cast<int>(text.size()), gzwrite(file, text.data(), static_cast<unsigned>(text.size())));
    ASSERT_EQ(Z_OK, gzclose(file));
    const std::string good = ReadBytes(path);
    ASSERT_NO_THROW(TModelLoader::Load(path, 0));
    std::string changedDigit = good;
    const std::size_t value = changedDigit.find("\n20 0 0\n");
    ASSERT_NE(std::string::npos, value);
    // The first "\n20 0 0\n" is patch 1's second year; replacing its '2' turns 20 into 90 at the
    // same length, so the stored blocks stay well-formed.
    changedDigit[value + 1] = '9';
    std::string changedCrc = good;
    // The gzip trailer is a 4-byte CRC-32 followed by a 4-byte length, so size - 6 falls inside
    // the CRC; flipping one bit there leaves the data intact, but the check fails.
    changedCrc[changedCrc.size() - 6] = static_cast<char>(changedCrc[changedCrc.size() - 6] ^ 0x10);
    for (const std::string& bytes : {changedDigit, changedCrc}) {
        const std::string damaged = WritePlain("damaged.mp.gz", bytes);
        const std::string expected = "cannot read MP file \"" + damaged + "\": incorrect data check";
        try {
            TModelLoader::Load(damaged, 0);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(expected, error.what());
        }
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        // A pipe holds only a bounded amount, so the bytes are written from another thread while
        // the loader reads. Partial writes are resumed, and closing the write end gives the reader
        // end of file.
        std::thread writer([&] {
            for (std::size_t done = 0; done < bytes.size();) {
                const ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<std::size_t>(n);
            }
            close(fds[1]);
        });
        try {
            TModelLoader::LoadDescriptor(fds[0], "-", 0);
            ADD_FAILURE() << "no error through a pipe";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ("cannot read MP file \"-\": incorrect data check", std::string(error.what()));
        }
        writer.join();
    }
}

TEST_F(TModelLoaderTest, APipeOfEitherKind)
{
    const std::string text = ModelText();
    const std::string expected = Dump(*TModelLoader::Load(WritePlain("m.mp", text), 0));
    // Plain text and its gzip form both go through a pipe, where nothing can be read twice, and
    // each must match the plain-file load.
    for (const std::string& bytes : {text, ReadBytes(WriteGzip("m.mp.gz", text))}) {
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        std::thread writer([&] {
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<std::size_t>(n);
            }
            close(fds[1]);
        });
        EXPECT_EQ(expected, Dump(*TModelLoader::LoadDescriptor(fds[0], "-", 0)));
        writer.join();
    }
}

TEST_F(TModelLoaderTest, ErrorsNameTheFile)
{
    const std::string gzip = ReadBytes(WriteGzip("whole.mp.gz", ModelText()));
    std::string corrupt = gzip;
    // One byte in the middle of the compressed data is XORed with 0x55; for this case only the
    // text up to the colon is checked, since the data error reported can vary with where the
    // damage lands.
    corrupt[corrupt.size() / 2] = static_cast<char>(corrupt[corrupt.size() / 2] ^ 0x55);
    // A directory with a .gz name: as with dir_ itself, the expected error comes at reading, not
    // opening.
    ASSERT_EQ(0, mkdir((dir_ + "/folder.gz").c_str(), 0755));
    const struct {
        std::string path;
        std::string message; // the start of the error
    } kCases[] = {
        {WritePlain("cut.mp.gz", gzip.substr(0, gzip.size() / 2)),
         "cannot read MP file \"" + dir_ + "/cut.mp.gz\": unexpected end of file"},
        {WritePlain("bad.mp.gz", corrupt), "cannot read MP file \"" + dir_ + "/bad.mp.gz\": "},
        {dir_ + "/missing.mp.gz", "cannot open MP file \"" + dir_ + "/missing.mp.gz\": No such file or directory"},
        {dir_, "cannot read MP file \"" + dir_ + "\": Is a directory"},
        {dir_ + "/folder.gz", "cannot read MP file \"" + dir_ + "/folder.gz\": Is a directory"},
        {WritePlain("short.mp", "Pop A,0,0\nMigration\nPop. ALL\nx\nx\nPop. 1\n5\n"), dir_ + "/short.mp:7: "},
        // The file before the NUL exists; it must not be read instead.
        {WritePlain("g.mp", ModelText()).append(std::string("\0x", 2)),
         "cannot open MP file \"" + dir_ + "/g.mp\\x00x\": the name holds a NUL byte"},
    };
    for (const auto& c : kCases) {
        try {
            TModelLoader::Load(c.path, 0);
            ADD_FAILURE() << "no error for " << c.path;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(c.message, std::string(error.what()).substr(0, c.message.size())) << error.what();
        }
    }
}

} // namespace
