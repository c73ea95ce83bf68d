// SPDX-License-Identifier: MIT
// An application may read the exported table directly: until a load has
// succeeded there is no table and no item, both as the library is loaded and
// after a load that found no file. This program makes no other use of the
// configuration, so its first test sees the state the library was loaded in.
#include <gtest/gtest.h>

#include "basesvc.h"
#include "support/temp_dir.h"

namespace
{
TEST(ConfigUnloaded, NoTableAndNoItemsUntilALoadSucceeds)
{
    EXPECT_EQ(g_config, nullptr) << "as the library was loaded";
    EXPECT_EQ(g_config_num, 0) << "as the library was loaded";
    bs_test::TempDir empty_dir;
    ASSERT_FALSE(empty_dir.path().empty());
    bs_set_proccess_path(empty_dir.path().c_str());
    EXPECT_EQ(bs_config_init(), -1) << "a directory without config.ini";
    EXPECT_EQ(g_config, nullptr) << "after a failed load";
    EXPECT_EQ(g_config_num, 0) << "after a failed load";
    bs_set_proccess_path("");
}
} // namespace
