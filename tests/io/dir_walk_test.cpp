// SPDX-License-Identifier: MIT
#include <algorithm>
#include <fcntl.h>
#include <sys/resource.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "basesvc.h"
#include "support/scratch_dir.h"
#include "support/child_process.h"
#include "support/file_kinds.h"
#include "support/open_descriptors.h"
#include "support/file_status.h"

using bs_test::current_dir;
using bs_test::CwdGuard;
using bs_test::make_dir;
using bs_test::run_unprivileged;
using bs_test::ScratchDir;
using bs_test::write_file;

namespace
{

// What the callbacks saw. The walk hands ctx through untouched, so the tests
// pass the recorder itself as ctx.
struct Recorder {
    std::vector<std::string> names;
    std::vector<std::string> dirs_during_calls;
    int names_not_visible = 0;
    bool move_away_on_each_call = false;

    const char *as_ctx() const
    {
        return reinterpret_cast<const char *>(this);
    }
    std::vector<std::string> sorted_names() const
    {
        std::vector<std::string> sorted = names;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
};

void record_entry(const char *ctx, const char *name)
{
    auto *recorder = const_cast<Recorder *>(reinterpret_cast<const Recorder *>(ctx));
    recorder->names.push_back(name);
    recorder->dirs_during_calls.push_back(current_dir());
    if (bs_test::file_mode(name) == 0)
        ++recorder->names_not_visible;
    if (recorder->move_away_on_each_call && chdir("/") != 0)
        ++recorder->names_not_visible;
}

// One entry of every kind the walk tells apart.
class DirWalkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path().empty());
        write_file(scratch / "a");
        write_file(scratch / ".b");
        make_dir(scratch / "sub");
        write_file(scratch / "sub/inner");
        make_dir(scratch / ".git");
        ASSERT_EQ(symlink("a", (scratch / "file_link").c_str()), 0);
        ASSERT_EQ(symlink("sub", (scratch / "dir_link").c_str()), 0);
        ASSERT_EQ(mkfifo((scratch / "fifo").c_str(), 0644), 0);
        ASSERT_TRUE(bs_test::make_socket_file(scratch / "sock"));
    }

    CwdGuard cwd_guard;
    ScratchDir scratch;
};

TEST_F(DirWalkTest, ReportsWhatEachFlagAsksFor)
{
    const struct {
        int want_dirs;
        int want_files;
        std::vector<std::string> expected;
    } cases[] = {
        {0, 0, {}}, {1, 0, {"sub"}}, {0, 1, {".b", "a"}}, {1, 1, {".b", "a", "sub"}}, {-7, 42, {".b", "a", "sub"}},
    };
    const std::string before = current_dir();
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "want_dirs " << c.want_dirs << ", want_files " << c.want_files);
        Recorder recorder;
        EXPECT_EQ(
            bs_file_travel_dir(recorder.as_ctx(), scratch.path().c_str(), c.want_dirs, c.want_files, record_entry), 0);
        EXPECT_EQ(recorder.sorted_names(), c.expected);
        EXPECT_EQ(recorder.names_not_visible, 0);
        for (const std::string &dir : recorder.dirs_during_calls)
            EXPECT_EQ(dir, scratch.path());
        EXPECT_EQ(current_dir(), before);
    }
}

// The original process working directory comes back, not the parent of the
// walked directory, also for relative paths of several components.
TEST_F(DirWalkTest, RestoresTheCallersDirectoryAfterARelativeWalk)
{
    make_dir(scratch / "sub/deeper");
    write_file(scratch / "sub/deeper/f");
    ASSERT_EQ(chdir(scratch.path().c_str()), 0);
    const struct {
        const char *path;
        std::vector<std::string> expected;
    } cases[] = {{"sub", {"inner"}}, {"sub/deeper", {"f"}}, {"./sub/../sub/deeper/", {"f"}}, {".", {".b", "a"}}};
    for (const auto &c : cases) {
        Recorder recorder;
        EXPECT_EQ(bs_file_travel_dir(recorder.as_ctx(), c.path, 0, 1, record_entry), 0) << c.path;
        EXPECT_EQ(recorder.sorted_names(), c.expected) << c.path;
        EXPECT_EQ(current_dir(), scratch.path()) << c.path;
    }
}

TEST_F(DirWalkTest, FailsWithoutCallbacksOnWhatIsNotADirectory)
{
    const std::string before = current_dir();
    for (const char *name : {"a", "missing", "fifo", "file_link"}) {
        Recorder recorder;
        EXPECT_EQ(bs_file_travel_dir(recorder.as_ctx(), (scratch / name).c_str(), 1, 1, record_entry), -1) << name;
        EXPECT_TRUE(recorder.names.empty()) << name;
        EXPECT_EQ(current_dir(), before) << name;
    }
}

// A link to a directory is reported as neither, but the walk may go through
// one when it is the path itself.
TEST_F(DirWalkTest, WalksThroughALinkGivenAsThePath)
{
    Recorder recorder;
    EXPECT_EQ(bs_file_travel_dir(recorder.as_ctx(), (scratch / "dir_link").c_str(), 1, 1, record_entry), 0);
    EXPECT_EQ(recorder.sorted_names(), std::vector<std::string>{"inner"});
}

// A directory that can be listed (read bit) but not entered (no search bit).
TEST_F(DirWalkTest, FailsWithoutCallbacksWhenTheDirectoryCannotBeEntered)
{
    make_dir(scratch / "listable");
    write_file(scratch / "listable/hidden_from_walk");
    ASSERT_EQ(chmod((scratch / "listable").c_str(), 0644), 0);
    scratch.open_to_others();
    const std::string listable = scratch / "listable";
    const int status = run_unprivileged([&] {
        if (chdir("/") != 0)
            return 2;
        Recorder recorder;
        if (bs_file_travel_dir(recorder.as_ctx(), listable.c_str(), 1, 1, record_entry) != -1)
            return 3;
        if (!recorder.names.empty())
            return 4;
        return current_dir() == "/" ? 0 : 5;
    });
    EXPECT_EQ(status, 0);
}

// The caller may stand in a directory it can search but not read.
TEST_F(DirWalkTest, RestoresACallersDirectoryThatCannotBeRead)
{
    make_dir(scratch / "search_only", 0311);
    scratch.open_to_others();
    const std::string search_only = scratch / "search_only";
    const std::string walked = scratch.path();
    const int status = run_unprivileged([&] {
        if (chdir(search_only.c_str()) != 0)
            return 2;
        Recorder recorder;
        if (bs_file_travel_dir(recorder.as_ctx(), walked.c_str(), 0, 1, record_entry) != 0)
            return 3;
        if (recorder.sorted_names() != std::vector<std::string>{".b", "a"})
            return 4;
        return current_dir() == search_only ? 0 : 5;
    });
    EXPECT_EQ(status, 0);
}

// A caller's directory that loses its search bit during the walk cannot be
// re-entered; the walk says so instead of pretending it restored it.
TEST_F(DirWalkTest, FailsWhenTheCallersDirectoryCannotBeReentered)
{
    make_dir(scratch / "home");
    if (geteuid() == 0) {
        ASSERT_EQ(chown((scratch / "home").c_str(), bs_test::kNobody, bs_test::kNobody), 0);
    }
    scratch.open_to_others();
    static std::string home;
    home = scratch / "home";
    const std::string walked = scratch.path();
    const int status = run_unprivileged([&] {
        if (chdir(home.c_str()) != 0)
            return 2;
        const bs_file_travel_cb lock_home = [](const char *, const char *) { chmod(home.c_str(), 0); };
        if (bs_file_travel_dir(nullptr, walked.c_str(), 0, 1, lock_home) != -1)
            return 3;
        return current_dir() == walked ? 0 : 4;
    });
    chmod(home.c_str(), 0755);
    EXPECT_EQ(status, 0);
}

// Entries are examined relative to the open directory, so a callback that
// moves the working directory does not hide the remaining entries.
TEST_F(DirWalkTest, CallbackMovingTheWorkingDirectoryDoesNotMisdirectTheWalk)
{
    const std::string before = current_dir();
    Recorder recorder;
    recorder.move_away_on_each_call = true;
    EXPECT_EQ(bs_file_travel_dir(recorder.as_ctx(), scratch.path().c_str(), 1, 1, record_entry), 0);
    EXPECT_EQ(recorder.sorted_names(), (std::vector<std::string>{".b", "a", "sub"}));
    EXPECT_EQ(current_dir(), before);
}

TEST_F(DirWalkTest, EmptyDirectoryCallsNothing)
{
    make_dir(scratch / "empty");
    Recorder recorder;
    EXPECT_EQ(bs_file_travel_dir(recorder.as_ctx(), (scratch / "empty").c_str(), 1, 1, record_entry), 0);
    EXPECT_TRUE(recorder.names.empty());
}

// A walk holds two descriptors while it runs, the directory's and the one
// that brings the caller back, and gives both back whatever it found.
TEST_F(DirWalkTest, LeavesNoDescriptorOpen)
{
    const int before = bs_test::open_descriptor_count();
    ASSERT_GT(before, 0);
    for (const std::string &path : {scratch.path(), scratch / "missing", scratch / "a"}) {
        Recorder recorder;
        bs_file_travel_dir(recorder.as_ctx(), path.c_str(), 1, 1, record_entry);
        EXPECT_EQ(bs_test::open_descriptor_count(), before) << path;
    }
}

// With a descriptor for the directory but none left to come back with, the
// walk cannot promise to restore the caller's directory, so it reports
// nothing and fails.
TEST_F(DirWalkTest, FailsWithoutCallbacksWhenNoDescriptorIsLeftToComeBack)
{
    const std::string path = scratch.path();
    const int status = bs_test::child_status([&] {
        const int lowest_free = fcntl(0, F_DUPFD, 0);
        if (lowest_free < 0 || close(lowest_free) != 0)
            return 100;
        struct rlimit limit {
        };
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 101;
        limit.rlim_cur = static_cast<rlim_t>(lowest_free) + 1;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 102;
        Recorder recorder;
        const int result = bs_file_travel_dir(recorder.as_ctx(), path.c_str(), 1, 1, record_entry);
        return result == -1 && recorder.names.empty() ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

} // namespace
