// SPDX-License-Identifier: MIT
#include "core/config_fixture.h"

namespace
{

// Runs bs_init and bs_uninit against a configuration file that is rewritten between calls, and
// watches g_bs_init_flag, g_config and the values read back. The loaded table outlives bs_uninit,
// so a rewritten file goes unnoticed even after a second bs_init. TearDown calls bs_uninit before
// the base fixture's own cleanup.
class Lifecycle : public ConfigFixture
{
protected:
    void TearDown() override
    {
        bs_uninit();
        ConfigFixture::TearDown();
    }
};

TEST_F(Lifecycle, InitLoadsTheConfigurationOnce)
{
    ASSERT_TRUE(write_config("mode=first\n"));
    EXPECT_EQ(bs_init(), 0);
    EXPECT_EQ(g_bs_init_flag, 1);
    ASSERT_TRUE(write_config("mode=second\n"));
    EXPECT_EQ(bs_init(), 0);
    EXPECT_EQ(lookup("mode"), "first") << "the second bs_init must not reread the file";
}

TEST_F(Lifecycle, UninitKeepsTheTableSoReinitDoesNotReread)
{
    ASSERT_TRUE(write_config("mode=first\n"));
    bs_init();
    EXPECT_EQ(bs_uninit(), 0);
    EXPECT_EQ(g_bs_init_flag, 0);
    EXPECT_NE(g_config, nullptr);
    ASSERT_TRUE(write_config("mode=second\n"));
    EXPECT_EQ(bs_init(), 0);
    EXPECT_EQ(g_bs_init_flag, 1);
    EXPECT_EQ(lookup("mode"), "first");
}

TEST_F(Lifecycle, UninitWithoutInitChangesNothing)
{
    EXPECT_EQ(bs_uninit(), 0);
    EXPECT_EQ(g_bs_init_flag, 0);
    EXPECT_EQ(g_config, nullptr);
}

TEST_F(Lifecycle, InitWithoutAFileSucceedsAndAGetterRetries)
{
    EXPECT_EQ(bs_init(), 0);
    EXPECT_EQ(g_bs_init_flag, 1);
    EXPECT_EQ(g_config, nullptr);
    ASSERT_TRUE(write_config("late=1\n"));
    // bs_init found no file and left g_config null, so this read has to load the table itself.
    EXPECT_EQ(lookup("late"), "1");
}

} // namespace
