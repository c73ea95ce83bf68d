// SPDX-License-Identifier: MIT
// A waiter that has been woken stays queued until its thread takes the
// group's mutex again, so further sets post it again. This program replaces
// sem_wait so that a test can hold a woken waiter at exactly that point.
#include <atomic>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <thread>

#include "basesvc.h"
#include "sync_test_support.h"

using bs_test::eventually;
using bs_test::eventually_waiting;
using bs_test::monotonic_ms;

namespace
{

thread_local bool t_hold_after_wake = false;
std::atomic<bool> g_woken{false};
std::atomic<bool> g_resume{false};

using sem_wait_fn = int (*)(sem_t *);

sem_wait_fn real_sem_wait()
{
    static const sem_wait_fn real = reinterpret_cast<sem_wait_fn>(dlsym(RTLD_NEXT, "sem_wait"));
    return real;
}

} // namespace

extern "C" int sem_wait(sem_t *sem)
{
    const int result = real_sem_wait()(sem);
    if (t_hold_after_wake) {
        t_hold_after_wake = false;
        g_woken.store(true);
        eventually([] { return g_resume.load(); });
    }
    return result;
}

namespace
{

// Without draining, the second post would still be pending on the record
// when the next wait takes it from the pool, and that wait would return at
// once although nothing was set.
TEST(BitEventRepost, ReusedRecordCarriesNoPendingPost)
{
    CXosBitsetEvent group("g");
    int held_result = -1;
    unsigned int held_out = 0xDEAD;
    std::thread held([&] {
        t_hold_after_wake = true;
        held_result = group.wait_event(BITEVENT_WAIT_ANY, 0x1, &held_out, BITEVENT_WAIT_FOREVER);
    });
    ASSERT_TRUE(eventually_waiting(group, 1));
    group.set_event(BITEVENT_OP_OR, 0x1, nullptr);
    ASSERT_TRUE(eventually([] { return g_woken.load(); }));
    // Still queued and still matching: posted a second time.
    group.set_event(BITEVENT_OP_OR, 0x1, nullptr);
    group.set_event(BITEVENT_OP_XOR, 0x1, nullptr);
    g_resume.store(true);
    held.join();
    // Woken, but the bit was gone again by the time it re-tested.
    EXPECT_EQ(held_result, 0);
    EXPECT_EQ(held_out, 0u);
    ASSERT_EQ(bs_test::bitevent_view::pooled(group), 1u);

    unsigned int out = 0xDEAD;
    const long long start = monotonic_ms();
    EXPECT_EQ(group.wait_event(BITEVENT_WAIT_ANY | BITEVENT_WAIT_TIMED, 0x1, &out, 150), BITEVENT_ERR_TIMEOUT);
    EXPECT_GE(monotonic_ms() - start, 150);
    EXPECT_EQ(out, 0u);
}

} // namespace
