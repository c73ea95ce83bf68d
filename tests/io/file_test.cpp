// SPDX-License-Identifier: MIT
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "basesvc.h"
#include "support/scratch_dir.h"
#include "support/child_process.h"
#include "support/file_kinds.h"
#include "support/open_descriptors.h"
#include "support/file_status.h"

using bs_test::exists_no_follow;
using bs_test::is_directory;
using bs_test::make_dir;
using bs_test::run_unprivileged;
using bs_test::ScratchDir;
using bs_test::write_file;

namespace
{

// Checks the bs_file_ calls and a second group of placeholders against a real directory tree.
// Before each test, SetUp builds the same four entries: a file, a directory, a link to the file
// and a link to nothing. Tests act on that tree through the library, then look at the result with
// separate helpers, so a return value is not taken on its own word. Cases that turn on permission
// bits first open the scratch directory to others, then make the call in an unprivileged child
// whose exit status carries the answer back.
class FileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no path is ever built on an
        // empty root.
        ASSERT_FALSE(scratch.path().empty());
        write_file(scratch / "file");
        make_dir(scratch / "dir");
        // Link targets are relative to the directory holding the link, so this resolves whatever
        // the working directory is.
        ASSERT_EQ(symlink("file", (scratch / "link").c_str()), 0);
        ASSERT_EQ(symlink("missing", (scratch / "dangling").c_str()), 0);
    }

    ScratchDir scratch;
};

TEST_F(FileTest, DeleteUnlinksAFile)
{
    EXPECT_EQ(bs_file_delete((scratch / "file").c_str()), 0);
    EXPECT_FALSE(exists_no_follow(scratch / "file"));
}

TEST_F(FileTest, DeleteRemovesALinkAndKeepsItsTarget)
{
    EXPECT_EQ(bs_file_delete((scratch / "link").c_str()), 0);
    // The check must not follow links: had the target been deleted instead, a following check
    // would also call the link absent.
    EXPECT_FALSE(exists_no_follow(scratch / "link"));
    EXPECT_TRUE(exists_no_follow(scratch / "file"));
}

TEST_F(FileTest, DeleteFailsOnAMissingPathAndOnADirectory)
{
    EXPECT_EQ(bs_file_delete((scratch / "missing").c_str()), -1);
    EXPECT_EQ(bs_file_delete((scratch / "dir").c_str()), -1);
    // The directory is empty, so a delete that fell back to rmdir would have succeeded and removed
    // it.
    EXPECT_TRUE(is_directory(scratch / "dir"));
}

TEST_F(FileTest, ExistsAnswersWhetherThePathOpensForReading)
{
    const struct {
        const char *name;
        // Links are followed: the answer for a link is that of its target, hence 0 for the
        // dangling one.
        int expected;
    } cases[] = {{"file", 1}, {"dir", 1}, {"link", 1}, {"dangling", 0}, {"missing", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(bs_file_exists((scratch / c.name).c_str()), c.expected) << c.name;
}

// The check opens what it finds to see that it can be read, and closes it
// again: a caller polling for a file must not run out of descriptors.
TEST_F(FileTest, ExistsLeavesNoDescriptorOpen)
{
    const int before = bs_test::open_descriptor_count();
    // A count that could not be taken would compare equal to itself and hide a leak.
    ASSERT_GT(before, 0);
    for (const char *name : {"file", "dir", "link", "dangling", "missing"}) {
        // Failing names are repeated as well as successful ones; one descriptor lost per call
        // would show as before + 3.
        for (int round = 0; round < 3; ++round)
            bs_file_exists((scratch / name).c_str());
        EXPECT_EQ(bs_test::open_descriptor_count(), before) << name;
    }
}

TEST_F(FileTest, ExistsCountsAFileThatCannotBeReadAsAbsent)
{
    write_file(scratch / "secret");
    // Write permission alone, and for the owner only. Root bypasses these bits, so the call has to
    // run unprivileged.
    ASSERT_EQ(chmod((scratch / "secret").c_str(), 0200), 0);
    scratch.open_to_others();
    const std::string secret = scratch / "secret";
    EXPECT_EQ(run_unprivileged([&] { return bs_file_exists(secret.c_str()) == 0 ? 0 : 1; }), 0);
}

// Every kind of file gets its answer at once; a FIFO is not opened, so a
// check can neither block nor release a writer waiting for a reader. Each
// check runs in a bounded child, because opening a FIFO would never return.
TEST_F(FileTest, ExistsAnswersAtOnceForEveryKindOfFile)
{
    ASSERT_EQ(mkfifo((scratch / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((scratch / "closed_fifo").c_str(), 0200), 0);
    ASSERT_TRUE(bs_test::make_socket_file(scratch / "sock"));
    ASSERT_EQ(symlink("fifo", (scratch / "fifo_link").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", (scratch / "zero_link").c_str()), 0);
    scratch.open_to_others();
    const struct {
        // Owns its text, since the joined paths are temporaries that would be gone before the loop
        // reads them.
        std::string path;
        int expected;
    } cases[] = {{scratch / "fifo", 1},   {scratch / "fifo_link", 1}, {scratch / "closed_fifo", 0},
                 {scratch / "sock", 1},   {scratch / "zero_link", 1}, {"/dev/null", 1},
                 {scratch / "missing", 0}};
    for (const auto &c : cases) {
        // The child's status is the answer itself, 0 or 1, so it compares directly with the
        // expected value.
        const int status = bs_test::run_unprivileged([&] { return bs_file_exists(c.path.c_str()); });
        EXPECT_NE(status, bs_test::kChildHung) << c.path << ": the check blocked";
        EXPECT_EQ(status, c.expected) << c.path;
    }
}

TEST_F(FileTest, CreateDirMakesOneLevelWithMode0755LessTheUmask)
{
    // The umask can only be read by setting it, so it is put back at once, before anything is
    // created.
    const mode_t umask_bits = umask(0);
    umask(umask_bits);
    ASSERT_EQ(bs_file_create_dir(scratch.path().c_str(), "new"), 0);
    const mode_t mode = bs_test::file_mode(scratch / "new", bs_test::Links::follow);
    EXPECT_TRUE(S_ISDIR(mode));
    // The mask drops the file type bits. With a umask of 027 the expected mode is 0750.
    EXPECT_EQ(mode & 07777, 0755u & ~umask_bits);
}

TEST_F(FileTest, CreateDirAcceptsAParentEndingWithASlash)
{
    const std::string parent = scratch.path() + "/";
    EXPECT_EQ(bs_file_create_dir(parent.c_str(), "new"), 0);
    EXPECT_TRUE(is_directory(scratch / "new"));
}

TEST_F(FileTest, CreateDirOnAnExistingDirectorySucceedsAndKeepsItsContents)
{
    // A file inside would reveal a directory that had been removed and made afresh.
    write_file(scratch / "dir/inside");
    EXPECT_EQ(bs_file_create_dir(scratch.path().c_str(), "dir"), 0);
    EXPECT_TRUE(exists_no_follow(scratch / "dir/inside"));
}

TEST_F(FileTest, CreateDirFailsWithoutTheParentOrOnANonDirectory)
{
    EXPECT_EQ(bs_file_create_dir((scratch / "missing").c_str(), "new"), -1);
    // Only the last level may be created, so the absent parent must stay absent.
    EXPECT_FALSE(exists_no_follow(scratch / "missing"));
    EXPECT_EQ(bs_file_create_dir(scratch.path().c_str(), "file"), -1);
    EXPECT_FALSE(is_directory(scratch / "file"));
    EXPECT_EQ(bs_file_create_dir(scratch.path().c_str(), "dangling"), -1);
}

// The check for an existing directory must not need read permission on it.
TEST_F(FileTest, CreateDirSucceedsOnAnExistingDirectoryThatCannotBeRead)
{
    // The owner may write and search but not read, so opening the directory to test for it would
    // fail.
    make_dir(scratch / "closed", 0300);
    scratch.open_to_others();
    const std::string parent = scratch.path();
    EXPECT_EQ(run_unprivileged([&] { return bs_file_create_dir(parent.c_str(), "closed") == 0 ? 0 : 1; }), 0);
}

// parent + '/' + name fits in 259 characters or is refused whole: cutting it
// short would create a directory with a different name.
TEST_F(FileTest, CreateDirRefusesAComposedPathOver259Characters)
{
    // Takes off the terminator, the parent and the slash. A 20-character parent leaves 260 - 1 -
    // 20 - 1 = 238; a name of 239 makes 260 characters and is refused, though Linux allows 255 in
    // one name.
    const size_t room = BS_PATH_MAX - 1 - scratch.path().size() - 1;
    const std::string fits(room, 'n');
    const std::string too_long(room + 1, 'n');
    EXPECT_EQ(bs_file_create_dir(scratch.path().c_str(), too_long.c_str()), -1);
    EXPECT_FALSE(exists_no_follow(scratch / too_long));
    // This is the name a cut-off path would have created, so it must be checked before the next
    // call creates it.
    EXPECT_FALSE(exists_no_follow(scratch / fits));
    EXPECT_EQ(bs_file_create_dir(scratch.path().c_str(), fits.c_str()), 0);
    EXPECT_TRUE(is_directory(scratch / fits));
}

TEST_F(FileTest, PlaceholdersFailAndTouchNothing)
{
    const std::string file = scratch / "file";
    const std::string fresh = scratch / "fresh";
    // The arguments are ones a working delete, create, copy or rename could act on, so -1 is not
    // caused by a bad path.
    EXPECT_EQ(bs_delete_file(file.c_str()), -1);
    EXPECT_EQ(bs_create_dir(fresh.c_str()), -1);
    EXPECT_EQ(bs_copy_file(file.c_str(), fresh.c_str()), -1);
    EXPECT_EQ(bs_rename_file_or_dir(file.c_str(), fresh.c_str()), -1);
    EXPECT_EQ(bs_delete_file(nullptr), -1);
    EXPECT_EQ(bs_copy_file(nullptr, nullptr), -1);
    EXPECT_TRUE(exists_no_follow(file));
    EXPECT_FALSE(exists_no_follow(fresh));
}

} // namespace
