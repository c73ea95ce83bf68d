// SPDX-License-Identifier: MIT
// Whoever may write to a directory's parent can rename the directory away
// while bs_file_remove_dir empties it and put a link to another directory in
// its place. These tests do exactly that, at chosen moments and at random ones,
// during the removal of 20 000 files, and check that a canary directory holding
// files of the same names, outside the removed one, keeps every file.
//
// unlinkat is interposed so that a test can act between two deletions: the
// removal's calls bind to the definition below, which runs the armed hook and
// then makes the system call itself.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "basesvc.h"
#include "support/file_status.h"
#include "support/scratch_dir.h"
#include "support/stress.h"

namespace
{

// Runs before every unlinkat the process makes while it is set.
std::function<void()> g_before_unlinkat;

} // namespace

extern "C" int unlinkat(int dir_fd, const char *name, int flags) noexcept
{
    if (g_before_unlinkat)
        g_before_unlinkat();
    return static_cast<int>(syscall(SYS_unlinkat, dir_fd, name, flags));
}

namespace
{

constexpr int kFiles = 20000;
// Moment k is "just before the k-th unlinkat" of the removal, which makes
// kFiles + 1 of them: one per file, then the directory's own. 0 swaps before
// the call, so the target is a link from the start. A 32-bit device (or its
// emulation) is many times slower than the build host, so it tries fewer.
#if defined(__arm__)
constexpr int kMoments[] = {0, 1, kFiles / 2, kFiles + 1};
#else
constexpr int kMoments[] = {0, 1, kFiles / 2, kFiles, kFiles + 1};
#endif

std::string file_name(int i)
{
    char name[16];
    snprintf(name, sizeof name, "f%05d", i);
    return name;
}

void fill_directory(const std::string &dir)
{
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0) << dir;
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << dir;
    for (int i = 0; i < kFiles; ++i) {
        const int file = openat(fd, file_name(i).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0) << dir << " " << i;
        close(file);
    }
    close(fd);
}

// Regular files directly inside dir; -1 when dir cannot be listed.
int count_files(const std::string &dir)
{
    DIR *stream = opendir(dir.c_str());
    if (stream == nullptr)
        return -1;
    int count = 0;
    while (const dirent *entry = readdir(stream)) {
        if (S_ISREG(bs_test::file_mode(entry->d_name, bs_test::Links::no_follow, dirfd(stream))))
            ++count;
    }
    closedir(stream);
    return count;
}

bool is_link(const std::string &path)
{
    return S_ISLNK(bs_test::file_mode(path));
}

class DirRemoveSwapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path().empty());
        fill_directory(canary);
    }
    void TearDown() override
    {
        g_before_unlinkat = nullptr;
    }

    // The attack: the directory goes to moved, a link to the canary takes
    // its name.
    bool swap_in_link() const
    {
        return rename(victim.c_str(), moved.c_str()) == 0 && symlink(canary.c_str(), victim.c_str()) == 0;
    }
    // Puts the real directory back under its name, wherever it is.
    void restore_victim() const
    {
        if (is_link(victim))
            unlink(victim.c_str());
        rename(moved.c_str(), victim.c_str());
    }

    bs_test::ScratchDir scratch;
    const std::string canary = scratch / "canary";
    const std::string victim = scratch / "victim";
    const std::string moved = scratch / "moved";
    const std::string prefix = victim + "/";
};

// A swap leaves the directory under another name, so the removal fails; every
// file it deleted was its own.
TEST_F(DirRemoveSwapTest, SwapAtEachMomentDeletesOnlyInTheOpenedDirectory)
{
    for (const int moment : kMoments) {
        SCOPED_TRACE(testing::Message() << "swap before unlinkat " << moment);
        fill_directory(victim);
        int calls = 0;
        bool swapped = false;
        if (moment == 0)
            swapped = swap_in_link();
        else
            g_before_unlinkat = [&] {
                if (++calls == moment)
                    swapped = swap_in_link();
            };
        const int result = bs_file_remove_dir(prefix.c_str());
        g_before_unlinkat = nullptr;

        EXPECT_TRUE(swapped);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(count_files(canary), kFiles);
        // Refused before the first deletion, or emptied through its
        // descriptor to the end although it had moved.
        EXPECT_EQ(count_files(moved), moment == 0 ? kFiles : 0);
        EXPECT_TRUE(is_link(victim));
        ASSERT_EQ(unlink(victim.c_str()), 0);
        if (moment == 0)
            ASSERT_EQ(bs_file_remove_dir((moved + "/").c_str()), 0);
        else
            ASSERT_EQ(rmdir(moved.c_str()), 0);
    }
}

// An empty directory put in the emptied one's place after its last file went
// is someone else's: the removal must leave it standing and fail.
TEST_F(DirRemoveSwapTest, AnEmptyDirectorySwappedInIsLeftStanding)
{
    constexpr int kFew = 3;
    bs_test::make_dir(victim);
    for (int i = 0; i < kFew; ++i)
        bs_test::write_file(victim + "/" + file_name(i));
    int calls = 0;
    bool swapped = false;
    g_before_unlinkat = [&] {
        if (++calls == kFew)
            swapped = rename(victim.c_str(), moved.c_str()) == 0 && mkdir(victim.c_str(), 0755) == 0;
    };
    const int result = bs_file_remove_dir(prefix.c_str());
    g_before_unlinkat = nullptr;

    ASSERT_TRUE(swapped);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(bs_test::is_directory(victim));
    EXPECT_EQ(count_files(moved), 0);
    EXPECT_EQ(rmdir(victim.c_str()), 0);
    EXPECT_EQ(rmdir(moved.c_str()), 0);
}

// An attacker thread swaps the directory and the link back and forth as fast
// as it can for the whole removal, starting once the first file has gone.
TEST_F(DirRemoveSwapTest, ConcurrentSwapsNeverReachTheCanary)
{
    bs_test::Watchdog watchdog("dir_remove_swap");
    const auto until = std::chrono::steady_clock::now() + bs_test::stress_duration();
    int rounds = 0;
    int removed = 0;
    long swaps = 0;
    while (rounds < 2 || std::chrono::steady_clock::now() < until) {
        fill_directory(victim);
        std::atomic<bool> started{false};
        std::atomic<bool> finished{false};
        g_before_unlinkat = [&] { started.store(true); };
        std::thread attacker([&] {
            while (!started.load() && !finished.load())
                std::this_thread::yield();
            while (!finished.load()) {
                if (rename(victim.c_str(), moved.c_str()) != 0)
                    continue;
                if (symlink(canary.c_str(), victim.c_str()) == 0)
                    unlink(victim.c_str());
                rename(moved.c_str(), victim.c_str());
                ++swaps;
            }
        });
        const int result = bs_file_remove_dir(prefix.c_str());
        finished.store(true);
        attacker.join();
        g_before_unlinkat = nullptr;

        ASSERT_EQ(count_files(canary), kFiles) << "round " << rounds;
        restore_victim();
        if (result == 0) {
            EXPECT_EQ(count_files(victim), -1) << "round " << rounds;
            ++removed;
        } else {
            EXPECT_EQ(count_files(victim), 0) << "round " << rounds;
            ASSERT_EQ(rmdir(victim.c_str()), 0);
        }
        ++rounds;
    }
    bs_test::report_operations("dir_remove_swap", std::to_string(rounds) + " removals of " + std::to_string(kFiles) +
                                                      " files, " + std::to_string(removed) + " completed, " +
                                                      std::to_string(swaps) + " swaps");
}

} // namespace
