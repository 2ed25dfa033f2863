// A file may be called anything but a name with a null byte. Whatever it is
// called, both programs report a failure as one line, the name escaped the
// same way (control bytes, quotes, backslashes and bytes that are not UTF-8
// as \xNN).

#include "TProgramRun.h"

#include <string>
#include <vector>

namespace {

using quorvel::testing::TResult;

class FileNames : public quorvel::testing::TProgramRunTest {};

// The block header names patch 9 of 1.
const char* const kBadModel = "Pop 1,0,0,a.KCH\nMigration\nPop. ALL\ny\nPop. 9\n1 s\n";
const char* const kShortModel = "Pop 1,0,0,a.KCH\nMigration\nPop. ALL\ny\ny\nPop. 1\n1 s\n";

TEST_F(FileNames, EveryErrorIsOneLineWhateverTheName)
{
    // name, as messages show it
    const struct {
        std::string name;
        std::string shown;
    } kNames[] = {
        {"plain.mp", "plain.mp"},
        {"miss\ning.mp", "miss\\x0aing.mp"},
        {"cr\r\x1b[31m.mp", "cr\\x0d\\x1b[31m.mp"},
        {"caf\xe9 \"q\" \\.mp", "caf\\xe9 \\x22q\\x22 \\x5c.mp"},
        {"caf\xc3\xa9.mp", "caf\xc3\xa9.mp"},
    };
    for (const auto& n : kNames) {
        const std::string missing = Path("no-" + n.name);
        const std::string missingShown = dir_ + "/no-" + n.shown;
        const std::string shortFile = Write(n.name, kShortModel);
        const std::string shortShown = dir_ + "/" + n.shown;

        TResult result = Spawn(QUORVEL_BINARY, {missing, "2000", "X", ","});
        EXPECT_EQ(1, result.status);
        EXPECT_EQ("cannot open MP file \"" + missingShown + "\": No such file or directory\n", result.err);
        result = Spawn(QUORVEL_BINARY, {shortFile, "2000", "X", ","});
        EXPECT_EQ(shortShown + ":7: file ends inside block 1 of 1 (header on line 6: \"Pop. 1\"): 1 of 2 values read\n",
                  result.err);

        result = Spawn(QUORVEL_METRICS_BINARY, {missing, shortFile});
        EXPECT_EQ(1, result.status);
        EXPECT_EQ("quorvel-metrics: " + missingShown + ": cannot open MP file \"" + missingShown +
                  "\": No such file or directory\n"
                  "quorvel-metrics: " + shortShown + ":7: file ends inside block 1 of 1 (header on line 6: "
                  "\"Pop. 1\"): 1 of 2 values read\n"
                  "quorvel-metrics: 2 of 2 files failed\n",
                  result.err);
        // A reason that does not name the file is preceded by it.
        result = Spawn(QUORVEL_METRICS_BINARY, {Write(n.name, kBadModel)});
        EXPECT_EQ("quorvel-metrics: " + shortShown + ": Patch does not exist\n"
                  "quorvel-metrics: 1 of 1 files failed\n",
                  result.err);
    }
}

} // namespace
