// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "basesvc.h"

namespace
{

// Stores process paths and reads them back through both getters, checking where the text is cut
// and that nothing is written behind its terminator. The path is state of the whole process, so
// TearDown empties it after each test; otherwise EmptyAtLoad would depend on the order of the
// tests.
class ProcessPath : public ::testing::Test
{
protected:
    void TearDown() override
    {
        bs_set_proccess_path("");
    }
};

TEST_F(ProcessPath, EmptyAtLoad)
{
    char out[BS_PATH_MAX] = "junk";
    EXPECT_EQ(bs_get_proccess_path(out), 0);
    EXPECT_STREQ(out, "");
}

TEST_F(ProcessPath, LongPathsKeepTheFirst259Characters)
{
    const std::string path(300, 'p');
    EXPECT_EQ(bs_set_proccess_path(path.c_str()), 0);
    EXPECT_EQ(std::string(g_datapath), path.substr(0, 259));
    // The 8 extra bytes stay 'z' unless the getter writes beyond BS_PATH_MAX.
    char out[BS_PATH_MAX + 8];
    memset(out, 'z', sizeof out);
    bs_get_proccess_path(out);
    EXPECT_EQ(std::string(out), path.substr(0, 259));
    EXPECT_EQ(out[BS_PATH_MAX], 'z') << "wrote past the 260-byte buffer";
}

TEST_F(ProcessPath, GetProcessSelfPathFitsTheCapacity)
{
    bs_set_proccess_path("0123456789");
    struct Case {
        int capacity;
        const char *expected; // null: nothing written
    };
    // The capacity includes the terminator: 5 leaves room for "0123", 11 just fits all ten
    // characters, and zero or less writes nothing.
    const Case cases[] = {
        {5, "0123"}, {1, ""}, {11, "0123456789"}, {1000, "0123456789"}, {0, nullptr}, {-3, nullptr},
    };
    for (const Case &c : cases) {
        char out[32];
        memset(out, 'z', sizeof out);
        GetProcessSelfPath(out, c.capacity);
        if (c.expected == nullptr) {
            EXPECT_EQ(out[0], 'z') << "capacity " << c.capacity;
        } else {
            EXPECT_STREQ(out, c.expected) << "capacity " << c.capacity;
            // For capacity 5 the terminator is at out[4], so out[5] must be untouched.
            EXPECT_EQ(out[strlen(c.expected) + 1], 'z') << "capacity " << c.capacity;
        }
    }
}

TEST_F(ProcessPath, CapacityAbove260CountsAs260)
{
    const std::string path(259, 'q');
    bs_set_proccess_path(path.c_str());
    char out[1000];
    memset(out, 'z', sizeof out);
    GetProcessSelfPath(out, 1000);
    EXPECT_EQ(std::string(out), path);
    EXPECT_EQ(out[260], 'z');
}

} // namespace
