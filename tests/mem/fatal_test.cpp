// SPDX-License-Identifier: MIT
// A failed arena mapping ends the process: the message goes through perror
// to standard error and errno becomes the exit status. Each case runs in a
// forked child whose standard error the parent reads.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "basesvc.h"

namespace
{

// Exit status of a child whose creation returned instead of ending it.
constexpr int kCreationReturned = 100;

struct ChildEnd {
    bool exited;
    int status;
    std::string error_text;
};

// Limits the child's address space to what it already has plus a margin, so
// a large mapping fails with ENOMEM on a 64-bit host, which could otherwise
// grant 4 GiB. A 32-bit process cannot hold such a mapping either way.
void limit_address_space()
{
    long pages = 0;
    FILE *statm = fopen("/proc/self/statm", "r");
    if (statm == nullptr)
        return;
    if (fscanf(statm, "%ld", &pages) != 1)
        pages = 0;
    fclose(statm);
    if (pages <= 0)
        return;
    rlim_t margin = rlim_t{256} << 20;
    rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + margin;
    struct rlimit rl = {limit, limit};
    setrlimit(RLIMIT_AS, &rl);
}

ChildEnd create_arena_in_child(unsigned int length, bool limited)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return {false, -1, "pipe failed"};
    pid_t pid = fork();
    if (pid == 0) {
        // A child that somehow hangs is killed rather than stalling the run.
        alarm(30);
        dup2(pipe_fds[1], STDERR_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        if (limited)
            limit_address_space();
        BS_New_Block_Allocator("doomed", length);
        _exit(kCreationReturned);
    }
    close(pipe_fds[1]);
    std::string text;
    char chunk[256];
    ssize_t got;
    while ((got = read(pipe_fds[0], chunk, sizeof chunk)) != 0) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        text.append(chunk, static_cast<size_t>(got));
    }
    close(pipe_fds[0]);
    int wait_status = 0;
    if (pid < 0 || waitpid(pid, &wait_status, 0) != pid)
        return {false, -1, "fork or wait failed"};
    return {WIFEXITED(wait_status), WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1, text};
}

std::string perror_line(int error)
{
    return std::string("bs_mem:: mmap failure,: ") + strerror(error) + "\n";
}

TEST(FatalTest, LengthRoundingToZeroEndsWithEinval)
{
    for (unsigned int length : {0u, 0xFFFFFFFDu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        ChildEnd end = create_arena_in_child(length, false);
        ASSERT_TRUE(end.exited);
        EXPECT_EQ(end.status, EINVAL);
        EXPECT_EQ(end.error_text, perror_line(EINVAL));
    }
}

TEST(FatalTest, MappingBeyondTheAddressSpaceEndsWithEnomem)
{
    ChildEnd end = create_arena_in_child(0xFFFFF000u, true);
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.status, ENOMEM);
    EXPECT_EQ(end.error_text, perror_line(ENOMEM));
}

TEST(FatalTest, SmallArenaInTheSameLimitedChildIsServed)
{
    // The control for the test above: the limit leaves room for an ordinary
    // arena, so the failure there is the size's, not the limit's.
    ChildEnd end = create_arena_in_child(1 << 20, true);
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.status, kCreationReturned);
    EXPECT_EQ(end.error_text, "");
}

} // namespace
