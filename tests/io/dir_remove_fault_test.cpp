// SPDX-License-Identifier: MIT
// A removal whose directory stream cannot be made (fdopendir runs out of
// memory) must fail, delete nothing and leave no descriptor open. fdopendir
// is interposed: the removal's call binds to the definition below, which
// fails while a case arms it and otherwise hands over to the C library's.
#include <cerrno>
#include <dirent.h>
#include <dlfcn.h>
#include <string>

#include <gtest/gtest.h>

#include "basesvc.h"
#include "support/scratch_dir.h"
#include "support/open_descriptors.h"

namespace
{
bool g_fail_fdopendir = false;
} // namespace

extern "C" DIR *fdopendir(int fd)
{
    using Function = DIR *(*)(int);
    static const auto next = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "fdopendir"));
    if (g_fail_fdopendir) {
        errno = ENOMEM;
        return nullptr;
    }
    return next(fd);
}

namespace
{

TEST(DirRemoveFault, NoDirectoryStreamFailsAndDeletesNothing)
{
    bs_test::ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    bs_test::make_dir(scratch / "victim");
    bs_test::write_file(scratch / "victim/a");
    const std::string prefix = scratch / "victim/";
    const int before = bs_test::open_descriptor_count();
    ASSERT_GT(before, 0);

    g_fail_fdopendir = true;
    const int result = bs_file_remove_dir(prefix.c_str());
    g_fail_fdopendir = false;

    EXPECT_EQ(result, -1);
    EXPECT_TRUE(bs_test::exists_no_follow(scratch / "victim/a"));
    EXPECT_EQ(bs_test::open_descriptor_count(), before);
    EXPECT_EQ(bs_file_remove_dir(prefix.c_str()), 0);
}

} // namespace
