// SPDX-License-Identifier: MIT
// A failed arena mapping ends the process: the message goes through perror
// to standard error and errno becomes the exit status. Each case runs in a
// forked child whose standard error the parent reads.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "basesvc.h"
#include "support/child_process.h"

namespace
{

// Exit status of a child whose creation returned instead of ending it.
constexpr int kCreationReturned = 100;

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

bs_test::ChildEnd create_arena_in_child(unsigned int length, bool limited)
{
    return bs_test::run_in_child([=] {
        if (limited)
            limit_address_space();
        BS_New_Block_Allocator("doomed", length);
        return kCreationReturned;
    });
}

std::string perror_line(int error)
{
    return std::string("bs_mem:: mmap failure,: ") + strerror(error) + "\n";
}

TEST(FatalTest, LengthRoundingToZeroEndsWithEinval)
{
    for (unsigned int length : {0u, 0xFFFFFFFDu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        const bs_test::ChildEnd end = create_arena_in_child(length, false);
        ASSERT_TRUE(end.exited);
        EXPECT_EQ(end.status, EINVAL);
        EXPECT_EQ(end.errors, perror_line(EINVAL));
    }
}

TEST(FatalTest, MappingBeyondTheAddressSpaceEndsWithEnomem)
{
    const bs_test::ChildEnd end = create_arena_in_child(0xFFFFF000u, true);
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.status, ENOMEM);
    EXPECT_EQ(end.errors, perror_line(ENOMEM));
}

TEST(FatalTest, SmallArenaInTheSameLimitedChildIsServed)
{
    // The control for the test above: the limit leaves room for an ordinary
    // arena, so the failure there is the size's, not the limit's.
    const bs_test::ChildEnd end = create_arena_in_child(1 << 20, true);
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.status, kCreationReturned);
    EXPECT_EQ(end.errors, "");
}

} // namespace
