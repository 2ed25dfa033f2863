/*
 * Tests TOutputFile, which writes to a temporary file beside the target and puts it in place only
 * at Commit. Without Commit the target is left as it was and the temporary file is removed. A
 * write goes through symbolic links, including dangling ones, and a replaced file keeps its owner
 * and mode. Errors name what was written and where. The static SameFile decides whether two
 * spellings reach the same file. The fixture's helpers read, write and list the scratch folder
 * dir_.
 */
#include "metricscli/TOutputFile.h"

#include "testlib/PatchFixtures.h"
#include "testlib/TScratchFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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
    // Only names beginning with '.' are left out. The temporary file counted in
    // TheTargetChangesOnlyAtCommit does show here, so its name does not begin with a dot.
    std::set<std::string> Listing() const
    {
        std::set<std::string> names;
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
        // Writes go only to the temporary file: before Commit the target still holds its old
        // bytes.
        EXPECT_EQ("old\n", Read("t.csv"));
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
    // Destroying the file without Commit removes the temporary file and leaves the target alone.
    // For a target that did not exist, nothing at all is left behind.
    EXPECT_EQ("new table\n", Read("t.csv"));
    {
        TOutputFile file(Path("fresh.csv"), "the table");
    }
    EXPECT_EQ((std::set<std::string>{"t.csv"}), Listing());
}

TEST_F(TOutputFileTest, LinksAreFollowedEvenDangling)
{
    // columns: the links (name, what it points to), the path written, the
    // file that gets the bytes
    ASSERT_EQ(0, mkdir(Path("sub").c_str(), 0755));
    const struct {
        std::vector<std::pair<std::string, std::string>> links;
        std::string written;
        std::string target;
    } kCases[] = {
        {{{"a.csv", "sub/new.csv"}}, "a.csv", "sub/new.csv"},
        {{{"b.csv", "c.csv"}, {"c.csv", Path("sub/chain.csv")}}, "b.csv", "sub/chain.csv"},
        {{{"sub/up.csv", "../up-target.csv"}}, "sub/up.csv", "up-target.csv"},
    };
    // Relative link targets resolve from the link's own folder: sub/up.csv with ../up-target.csv
    // writes into the scratch folder itself. A chain of links is followed to its end. No target
    // exists beforehand, so every link starts out dangling.
    for (const auto& c : kCases) {
        for (const auto& [name, to] : c.links)
            ASSERT_EQ(0, symlink(to.c_str(), Path(name).c_str()));
        {
            TOutputFile file(Path(c.written), "the table");
            file.Write("table\n");
            file.Commit();
        }
        EXPECT_EQ("table\n", Read(c.target)) << c.written;
        // The links are still links after Commit, so the bytes reached their targets instead of a
        // new file replacing the link.
        for (const auto& [name, to] : c.links) {
            struct stat status {};
            EXPECT_EQ(0, lstat(Path(name).c_str(), &status));
            EXPECT_TRUE(S_ISLNK(status.st_mode)) << name;
        }
    }
}

TEST_F(TOutputFileTest, AReplacedFileKeepsItsOwnerAndMode)
{
    // Only root can give a file to another user, which the setup here needs.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give files to other users";
    constexpr uid_t kOther = 4242;
    constexpr gid_t kOtherGroup = 4343;
    auto status = [&](const std::string& name) {
        struct stat result {};
        EXPECT_EQ(0, stat(Path(name).c_str(), &result));
        return result;
    };
    Write("t.csv", "old\n");
    ASSERT_EQ(0, chown(Path("t.csv").c_str(), kOther, kOtherGroup));
    ASSERT_EQ(0, chmod(Path("t.csv").c_str(), 0604));
    {
        TOutputFile file(Path("t.csv"), "the table");
        file.Write("new\n");
        file.Commit();
    }
    EXPECT_EQ("new\n", Read("t.csv"));
    EXPECT_EQ(kOther, status("t.csv").st_uid);
    EXPECT_EQ(kOtherGroup, status("t.csv").st_gid);
    EXPECT_EQ(0604u, status("t.csv").st_mode & 07777);

    // A user who may write another's file but not give a file away: the
    // bytes are copied into it at Commit.
    Write("u.csv", "old\n");
    ASSERT_EQ(0, chmod(Path("u.csv").c_str(), 0666));
    ASSERT_EQ(0, chmod(dir_.c_str(), 0777));
    const ino_t inode = status("u.csv").st_ino;
    // The child runs as a user who may write u.csv (mode 0666) and the folder (0777) but may not
    // give a file to root. The checks after it expect the same inode and a root owner, that is,
    // the bytes copied into the existing file.
    const pid_t pid = fork();
    if (pid == 0) {
        // The group must change first: once setuid has dropped root, setgid is no longer allowed.
        if (setgid(kOtherGroup) != 0 || setuid(kOther) != 0)
            _exit(2);
        try {
            TOutputFile file(Path("u.csv"), "the table");
            file.Write("written by another\n");
            file.Commit();
        } catch (...) {
            _exit(3);
        }
        _exit(0);
    }
    int exitStatus = 0;
    ASSERT_EQ(pid, waitpid(pid, &exitStatus, 0));
    EXPECT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0) << exitStatus;
    EXPECT_EQ("written by another\n", Read("u.csv"));
    EXPECT_EQ(0u, status("u.csv").st_uid);
    EXPECT_EQ(inode, status("u.csv").st_ino);
    // Neither commit leaves a temporary file behind.
    EXPECT_EQ((std::set<std::string>{"t.csv", "u.csv"}), Listing());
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
    for (const auto& [path, message] : kCases)
        EXPECT_EQ(message, ErrorOf([&] { TOutputFile file(path, "the table"); }));
    // On /dev/full the failure may come at Write or only at Commit, so both are inside the check.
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
    // Root may write a 0444 file, so the refusal is checked only for other users.
    if (geteuid() != 0) {
        EXPECT_EQ("cannot write the table to \"" + Path("kept.csv") + "\": Permission denied",
                  ErrorOf([&] { TOutputFile file(Path("kept.csv"), "the table"); }));
    }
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
    // Paths match if they reach one file through a hard link, a symbolic link or "./". Files that
    // do not exist yet match by name within the same folder. Devices never match, even a device
    // with itself.
    for (const auto& c : kCases)
        EXPECT_EQ(c.same, TOutputFile::SameFile(c.output, c.other)) << c.output << " " << c.other;
}

} // namespace
