// SPDX-License-Identifier: MIT
// Counts and refuses heap allocations per thread by replacing malloc and
// realloc for this program (and the library linked into it), forwarding to
// the C library's allocator. Sanitizer runtimes and valgrind own malloc
// themselves, so under them these tests are skipped.
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

#include "basesvc.h"
#include "sync_test_support.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SYNC_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define SYNC_TEST_SANITIZED 1
#endif
#endif

using bs_test::eventually;
using bs_test::eventually_waiting;

namespace
{
thread_local unsigned int t_allocations = 0;
// Allocations left before refusing; negative: never refuse.
thread_local int t_allocations_before_refusal = -1;
} // namespace

#ifndef SYNC_TEST_SANITIZED
namespace
{
bool refuse_this_allocation()
{
    ++t_allocations;
    if (t_allocations_before_refusal < 0)
        return false;
    if (t_allocations_before_refusal == 0)
        return true;
    --t_allocations_before_refusal;
    return false;
}
} // namespace

extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_realloc(void *block, size_t size);

extern "C" void *malloc(size_t size) noexcept
{
    if (refuse_this_allocation()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}

extern "C" void *realloc(void *block, size_t size) noexcept
{
    if (refuse_this_allocation()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(block, size);
}
#endif

namespace
{

class BitEventAllocation : public ::testing::Test
{
protected:
    void SetUp() override
    {
#ifdef SYNC_TEST_SANITIZED
        GTEST_SKIP() << "the sanitizer runtime owns malloc";
#else
        // A tool such as valgrind may redirect malloc past this program's own.
        void *(*volatile allocate)(size_t) = malloc;
        const unsigned int before = t_allocations;
        free(allocate(16));
        if (t_allocations == before)
            GTEST_SKIP() << "malloc is redirected by the tool running this program";
#endif
    }
};

// True when another thread can take the group's mutex. A mutex left locked
// would hang that thread, which cannot then be joined, so that aborts.
void expect_unlocked(CXosBitsetEvent &group)
{
    std::atomic<bool> done{false};
    std::thread reader([&] {
        group.get_event_bits();
        done.store(true);
    });
    if (!eventually([&] { return done.load(); })) {
        fprintf(stderr, "the group's mutex stayed locked\n");
        abort();
    }
    reader.join();
}

// One blocking wait on its own thread, counting that thread's allocations.
struct CountedWaiter {
    std::atomic<unsigned int> allocations{0};
    std::atomic<int> result{-1};
    std::thread thread;

    explicit CountedWaiter(CXosBitsetEvent &group)
        : thread([this, &group] {
              unsigned int out = 0;
              const unsigned int before = t_allocations;
              result.store(group.wait_event(0, 0x1, &out, 0));
              allocations.store(t_allocations - before);
          })
    {
    }
};

unsigned int run_waiters_at_once(CXosBitsetEvent &group, unsigned int count)
{
    std::vector<std::unique_ptr<CountedWaiter>> waiters;
    for (unsigned int i = 0; i < count; ++i) {
        waiters.push_back(std::make_unique<CountedWaiter>(group));
        EXPECT_TRUE(eventually_waiting(group, i + 1));
    }
    group.set_event(BITEVENT_OP_ASSIGN, 0x1, nullptr);
    unsigned int allocations = 0;
    for (auto &waiter : waiters) {
        waiter->thread.join();
        EXPECT_EQ(waiter->result.load(), 0);
        allocations += waiter->allocations.load();
    }
    group.set_event(BITEVENT_OP_ASSIGN, 0x0, nullptr);
    return allocations;
}

TEST_F(BitEventAllocation, WaitsThatReuseRecordsAllocateNothing)
{
    CXosBitsetEvent group("g");
    EXPECT_GE(run_waiters_at_once(group, 4), 4u);
    EXPECT_EQ(run_waiters_at_once(group, 4), 0u);
    EXPECT_EQ(run_waiters_at_once(group, 2), 0u);
    EXPECT_GE(run_waiters_at_once(group, 5), 1u);
    EXPECT_EQ(run_waiters_at_once(group, 5), 0u);
}

// Refuses each allocation of a first blocking wait in turn: every refusal
// gives ENOMEM, leaves the group unlocked and owning no record, and the next
// wait works.
TEST_F(BitEventAllocation, RefusedAllocationGivesEnomemAndUnlocks)
{
    unsigned int allocations_of_first_wait = 0;
    {
        CXosBitsetEvent group("g");
        unsigned int out = 0;
        const unsigned int before = t_allocations;
        ASSERT_EQ(group.wait_event(BITEVENT_WAIT_TIMED, 0x1, &out, 0), BITEVENT_ERR_TIMEOUT);
        allocations_of_first_wait = t_allocations - before;
    }
    ASSERT_GE(allocations_of_first_wait, 1u);

    for (unsigned int refused = 0; refused < allocations_of_first_wait; ++refused) {
        CXosBitsetEvent group("g");
        unsigned int out = 0xDEAD;
        t_allocations_before_refusal = static_cast<int>(refused);
        const int result = group.wait_event(BITEVENT_WAIT_TIMED, 0x1, &out, 0);
        t_allocations_before_refusal = -1;
        EXPECT_EQ(result, ENOMEM) << "refused allocation " << refused;
        EXPECT_EQ(out, 0u);
        expect_unlocked(group);
        EXPECT_EQ(bs_test::bitevent_view::waiting(group), 0u);
        EXPECT_EQ(bs_test::bitevent_view::pooled(group), 0u);
        EXPECT_GE(run_waiters_at_once(group, 2), 2u);
    }
}

} // namespace
