// SPDX-License-Identifier: MIT
#include <string>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "basesvc.h"
#include "support/scratch_dir.h"
#include "support/child_process.h"

using bs_test::current_dir;
using bs_test::CwdGuard;
using bs_test::exists_no_follow;
using bs_test::is_directory;
using bs_test::make_dir;
using bs_test::run_unprivileged;
using bs_test::ScratchDir;
using bs_test::write_file;

namespace
{

class DirRemoveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path().empty());
        make_dir(scratch / "victim");
        write_file(scratch / "victim/a");
        write_file(scratch / "victim/.b");
    }

    // The form the function asks for: absolute, ending with '/'.
    std::string prefix_of(const std::string &name) const
    {
        return (scratch / name) + "/";
    }

    // Makes a directory whose prefix (path plus the trailing '/') is exactly
    // length characters long, nesting as deep as one name allows.
    std::string make_dir_with_prefix_length(size_t length) const
    {
        std::string path = scratch.path();
        while (path.size() + 1 < length) {
            const size_t room = length - path.size() - 2;
            path += "/" + std::string(room <= 200 ? room : 100, 'd');
            make_dir(path);
        }
        return path + "/";
    }

    CwdGuard cwd_guard;
    ScratchDir scratch;
};

TEST_F(DirRemoveTest, RemovesADirectoryOfRegularFilesHiddenOnesIncluded)
{
    const std::string before = current_dir();
    EXPECT_EQ(bs_file_remove_dir(prefix_of("victim").c_str()), 0);
    EXPECT_FALSE(exists_no_follow(scratch / "victim"));
    EXPECT_EQ(current_dir(), before);
}

TEST_F(DirRemoveTest, RemovesAnEmptyDirectory)
{
    make_dir(scratch / "empty");
    EXPECT_EQ(bs_file_remove_dir(prefix_of("empty").c_str()), 0);
    EXPECT_FALSE(exists_no_follow(scratch / "empty"));
}

// Only regular files go; everything else stays, and so does the directory.
TEST_F(DirRemoveTest, KeepsEveryEntryThatIsNotARegularFile)
{
    make_dir(scratch / "victim/sub");
    write_file(scratch / "victim/sub/inner");
    make_dir(scratch / "victim/.git");
    write_file(scratch / "outside");
    ASSERT_EQ(symlink("a", (scratch / "victim/file_link").c_str()), 0);
    ASSERT_EQ(symlink("../outside", (scratch / "victim/outside_link").c_str()), 0);
    ASSERT_EQ(mkfifo((scratch / "victim/fifo").c_str(), 0644), 0);
    const std::string before = current_dir();

    EXPECT_EQ(bs_file_remove_dir(prefix_of("victim").c_str()), -1);

    EXPECT_FALSE(exists_no_follow(scratch / "victim/a"));
    EXPECT_FALSE(exists_no_follow(scratch / "victim/.b"));
    for (const char *kept : {"victim", "victim/sub", "victim/sub/inner", "victim/.git", "victim/file_link",
                             "victim/outside_link", "victim/fifo", "outside"})
        EXPECT_TRUE(exists_no_follow(scratch / kept)) << kept;
    EXPECT_EQ(current_dir(), before);
}

// Joining such a prefix to the entry names would not name the directory's
// entries, so nothing may be deleted.
TEST_F(DirRemoveTest, RefusesPathsThatAreNotAnAbsoluteDirectoryPrefix)
{
    write_file(scratch / "victima");
    write_file(scratch / "victim.b");
    ASSERT_EQ(chdir(scratch.path().c_str()), 0);
    const std::string refused[] = {scratch / "victim", "victim/", "victim", "./victim/", "", "victim/a"};
    for (const std::string &path : refused) {
        EXPECT_EQ(bs_file_remove_dir(path.c_str()), -1) << "'" << path << "'";
        for (const char *kept : {"victim/a", "victim/.b", "victima", "victim.b"})
            EXPECT_TRUE(exists_no_follow(scratch / kept)) << "'" << path << "' deleted " << kept;
        EXPECT_EQ(current_dir(), scratch.path()) << "'" << path << "'";
    }
}

// A link is refused however the path spells it, before anything is deleted;
// the link itself stays too.
TEST_F(DirRemoveTest, RefusesATargetThatIsALinkAndDeletesNothing)
{
    ASSERT_EQ(symlink((scratch / "victim").c_str(), (scratch / "link").c_str()), 0);
    ASSERT_EQ(symlink("victim", (scratch / "relative_link").c_str()), 0);
    for (const std::string &path : {prefix_of("link"), prefix_of("link") + "/", prefix_of("relative_link")}) {
        EXPECT_EQ(bs_file_remove_dir(path.c_str()), -1) << path;
        for (const char *kept : {"victim/a", "victim/.b", "link", "relative_link"})
            EXPECT_TRUE(exists_no_follow(scratch / kept)) << path << " deleted " << kept;
    }
}

// The working directory takes no part in the removal: a caller standing in a
// directory it can no longer enter stays there, and so does a caller standing
// in the directory being removed.
TEST_F(DirRemoveTest, LeavesTheWorkingDirectoryWhereItIs)
{
    make_dir(scratch / "home");
    if (geteuid() == 0) {
        ASSERT_EQ(chown((scratch / "home").c_str(), bs_test::kNobody, bs_test::kNobody), 0);
        ASSERT_EQ(chown((scratch / "victim").c_str(), bs_test::kNobody, bs_test::kNobody), 0);
    }
    scratch.open_to_others();
    ASSERT_EQ(chmod(scratch.path().c_str(), 0777), 0);
    const std::string home = scratch / "home";
    const std::string victim = prefix_of("victim");
    const int status = run_unprivileged([&] {
        if (chdir(home.c_str()) != 0 || chmod(home.c_str(), 0) != 0)
            return 2;
        if (bs_file_remove_dir(victim.c_str()) != 0)
            return 3;
        return current_dir() == home ? 0 : 4;
    });
    chmod(home.c_str(), 0755);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(exists_no_follow(scratch / "victim"));

    make_dir(scratch / "inside");
    ASSERT_EQ(chdir((scratch / "inside").c_str()), 0);
    EXPECT_EQ(bs_file_remove_dir(prefix_of("inside").c_str()), 0);
    EXPECT_EQ(current_dir(), "<getcwd failed>");
}

// Only search permission is needed to look the directory up in its parent.
TEST_F(DirRemoveTest, RemovesFromAParentThatCannotBeListed)
{
    make_dir(scratch / "parent");
    make_dir(scratch / "parent/victim");
    write_file(scratch / "parent/victim/f");
    if (geteuid() == 0) {
        ASSERT_EQ(chown((scratch / "parent").c_str(), bs_test::kNobody, bs_test::kNobody), 0);
        ASSERT_EQ(chown((scratch / "parent/victim").c_str(), bs_test::kNobody, bs_test::kNobody), 0);
    }
    ASSERT_EQ(chmod((scratch / "parent").c_str(), 0300), 0);
    scratch.open_to_others();
    const std::string victim = prefix_of("parent/victim");
    EXPECT_EQ(run_unprivileged([&] { return bs_file_remove_dir(victim.c_str()) == 0 ? 0 : 1; }), 0);
    EXPECT_FALSE(exists_no_follow(scratch / "parent/victim"));
}

TEST_F(DirRemoveTest, FailsOnAMissingDirectoryOrAFile)
{
    EXPECT_EQ(bs_file_remove_dir(prefix_of("missing").c_str()), -1);
    EXPECT_EQ(bs_file_remove_dir(prefix_of("missing/victim").c_str()), -1);
    EXPECT_EQ(bs_file_remove_dir(prefix_of("victim/a").c_str()), -1);
    EXPECT_TRUE(exists_no_follow(scratch / "victim/a"));
}

// The parent of a directory directly under the root is "/" itself. The child
// makes the scratch directory its root, so nothing outside it is touched; it
// needs the privilege to do so, which CI has.
TEST_F(DirRemoveTest, RemovesADirectoryDirectlyUnderTheRoot)
{
    constexpr int kNoChroot = 77;
    const std::string root = scratch.path();
    const int status = bs_test::child_status([&] {
        if (chroot(root.c_str()) != 0 || chdir("/") != 0)
            return kNoChroot;
        if (bs_file_remove_dir("/victim/") != 0)
            return 1;
        return access("/victim", F_OK) != 0 ? 0 : 2;
    });
    if (status == kNoChroot)
        GTEST_SKIP() << "this process may not change its root";
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(exists_no_follow(scratch / "victim"));
}

TEST_F(DirRemoveTest, RemovesADirectoryWhosePrefixIsExactly259Characters)
{
    const std::string prefix = make_dir_with_prefix_length(BS_PATH_MAX - 1);
    ASSERT_EQ(prefix.size(), size_t{BS_PATH_MAX - 1});
    EXPECT_EQ(bs_file_remove_dir(prefix.c_str()), 0);
    EXPECT_FALSE(exists_no_follow(prefix));
}

TEST_F(DirRemoveTest, RefusesAPrefixOver259CharactersAndDeletesNothing)
{
    const std::string prefix = make_dir_with_prefix_length(BS_PATH_MAX);
    ASSERT_EQ(prefix.size(), size_t{BS_PATH_MAX});
    write_file(prefix + "f");
    EXPECT_EQ(bs_file_remove_dir(prefix.c_str()), -1);
    EXPECT_TRUE(exists_no_follow(prefix + "f"));
}

// prefix + name must fit in 259 characters; a longer name is skipped and the
// directory then stays. Cutting "gg" short would name the link "g", which a
// removal must never touch.
TEST_F(DirRemoveTest, SkipsEntriesWhosePathWouldExceed259Characters)
{
    const std::string prefix = make_dir_with_prefix_length(BS_PATH_MAX - 2);
    write_file(prefix + "f");
    write_file(prefix + "gg");
    ASSERT_EQ(symlink("f", (prefix + "g").c_str()), 0);
    EXPECT_EQ(bs_file_remove_dir(prefix.c_str()), -1);
    EXPECT_FALSE(exists_no_follow(prefix + "f"));
    EXPECT_TRUE(exists_no_follow(prefix + "gg"));
    EXPECT_TRUE(exists_no_follow(prefix + "g"));
    EXPECT_TRUE(is_directory(prefix));
}

} // namespace
