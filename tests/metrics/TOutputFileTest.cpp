/*
 * Tests TOutputFile, which writes into a temporary file beside the target and replaces the target
 * only on Commit; destroying it without Commit removes the temporary file and leaves any old
 * target untouched. Error messages must name both what is being written ("the table", "the
 * figure") and the path. SameFile is checked across "./" spellings, hard links and symlinks, and
 * for names that do not exist yet, where it compares the name and folder.
 */
#include "metrics/TOutputFile.h"

#include "testlib/PatchFixtures.h"
#include "testlib/TScratchFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

using quorvel::TOutputFile;
using quorvel::testing::ErrorOf;

namespace {

class TOutputFileTest : public quorvel::testing::TScratchFolderTest {
protected:
    std::string Read(const std::string& name) const
    {
        std::ifstream in(Path(name), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(Path(name), std::ios::binary) << text;
    }
    std::set<std::string> Listing() const
    {
        std::set<std::string> names;
        // Entries starting with '.' are skipped, which drops "." and "..".
        DIR* dir = opendir(dir_.c_str());
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.insert(entry->d_name);
        closedir(dir);
        return names;
    }
};

TEST_F(TOutputFileTest, TheTargetChangesOnlyAtCommit)
{
    Write("t.csv", "old\n");
    {
        TOutputFile file(Path("t.csv"), "the table");
        file.Write("new ");
        file.Write("table\n");
        EXPECT_EQ("old\n", Read("t.csv"));
        // The temporary file exists from construction on, in the same folder as the target.
        ASSERT_EQ(2u, Listing().size()); // and the temporary file beside it
        file.Commit();
    }
    EXPECT_EQ("new table\n", Read("t.csv"));
    EXPECT_EQ((std::set<std::string>{"t.csv"}), Listing());

    // Given up without Commit: the old file stays, the temporary one goes.
    {
        TOutputFile file(Path("t.csv"), "the table");
        file.Write("half");
    }
    EXPECT_EQ("new table\n", Read("t.csv"));
    {
        // Constructed and destroyed without a write or a Commit, this leaves no fresh.csv behind.
        TOutputFile file(Path("fresh.csv"), "the table");
    }
    EXPECT_EQ((std::set<std::string>{"t.csv"}), Listing());
}

TEST_F(TOutputFileTest, ErrorsNameWhatAndWhere)
{
    ASSERT_EQ(0, mkdir(Path("folder").c_str(), 0755));
    // columns: path, message
    const std::pair<std::string, std::string> kCases[] = {
        {Path("none/t.csv"), "cannot write the table to \"" + Path("none/t.csv") + "\": No such file or directory"},
        {Path("folder"), "cannot write the table to \"" + Path("folder") + "\": Is a directory"},
        {Path("folder/"), "cannot write the table to \"" + Path("folder/") + "\": Is a directory"},
    };
    // The target is opened in the constructor, so these errors come from construction alone.
    for (const auto& [path, message] : kCases)
        EXPECT_EQ(message, ErrorOf([&] { TOutputFile file(path, "the table"); }));
    // /dev/full opens but refuses every write with ENOSPC. The error may appear at Write or at
    // Commit, so both calls are inside the lambda.
    if (access("/dev/full", W_OK) == 0) {
        TOutputFile full("/dev/full", "the figure");
        EXPECT_EQ("cannot write the figure to \"/dev/full\": No space left on device", ErrorOf([&] {
                      full.Write("x");
                      full.Commit();
                  }));
    }
    // Read-only: refused, unless running as root, who may write anything.
    Write("kept.csv", "kept\n");
    ASSERT_EQ(0, chmod(Path("kept.csv").c_str(), 0444));
    // Root ignores the mode bits, so the refusal is only checked for other users.
    if (geteuid() != 0) {
        EXPECT_EQ("cannot write the table to \"" + Path("kept.csv") + "\": Permission denied",
                  ErrorOf([&] { TOutputFile file(Path("kept.csv"), "the table"); }));
    }
    // Failed opens leave no temporary files behind.
    EXPECT_EQ((std::set<std::string>{"folder", "kept.csv"}), Listing());
}

TEST_F(TOutputFileTest, SameFileWhateverTheSpelling)
{
    Write("a.mp", "a");
    Write("b.mp", "b");
    ASSERT_EQ(0, link(Path("a.mp").c_str(), Path("hard.mp").c_str()));
    ASSERT_EQ(0, symlink("a.mp", Path("soft.mp").c_str()));
    // columns: output, other, same
    const struct {
        std::string output, other;
        bool same;
    } kCases[] = {
        {Path("a.mp"), Path("a.mp"), true},
        {dir_ + "/./a.mp", Path("a.mp"), true},
        {Path("hard.mp"), Path("a.mp"), true},
        {Path("soft.mp"), Path("a.mp"), true},
        {Path("b.mp"), Path("a.mp"), false},
        // Neither exists yet: the same name in the same folder.
        {Path("new.csv"), dir_ + "/./new.csv", true},
        {Path("new.csv"), Path("other.csv"), false},
        {Path("new.csv"), Path("a.mp"), false},
        // Devices hold nothing to lose.
        {"/dev/null", "/dev/null", false},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(c.same, TOutputFile::SameFile(c.output, c.other)) << c.output << " " << c.other;
}

} // namespace
