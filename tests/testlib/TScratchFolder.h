#pragma once

// A fixture that gives each test an empty folder of its own under /tmp,
// removed with everything in it when the test ends.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace quorvel::testing {

class TScratchFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/quorvel-test-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_;
};

} // namespace quorvel::testing
