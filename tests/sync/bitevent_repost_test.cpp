// SPDX-License-Identifier: MIT
// A waiter that has been woken stays queued until its thread takes the
// group's mutex again, and the word may change before it does. This program
// replaces sem_wait so that a test can hold a woken waiter at exactly that
// point.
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
using bs_test::WaiterThread;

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

// The calling thread's next sem_wait, once it returns, holds until
// release_held_wake().
void hold_next_wake()
{
    g_woken.store(false);
    g_resume.store(false);
    t_hold_after_wake = true;
}

void release_held_wake()
{
    g_resume.store(true);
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

// Without draining, the later posts would still be pending on the record
// when the next wait takes it from the pool, and that wait would return at
// once although nothing was set.
TEST(BitEventRepost, ReusedRecordCarriesNoPendingPost)
{
    CXosBitsetEvent group("g");
    int held_result = -1;
    unsigned int held_out = 0xDEAD;
    std::thread held([&] {
        hold_next_wake();
        held_result = group.wait_event(BITEVENT_WAIT_ANY, 0x1, &held_out, BITEVENT_WAIT_FOREVER);
    });
    ASSERT_TRUE(eventually_waiting(group, 1));
    group.set_event(BITEVENT_OP_OR, 0x1, nullptr);
    ASSERT_TRUE(eventually([] { return g_woken.load(); }));
    // Still queued and still matching: posted a second and a third time.
    group.set_event(BITEVENT_OP_OR, 0x1, nullptr);
    group.set_event(BITEVENT_OP_XOR, 0x1, nullptr);
    group.set_event(BITEVENT_OP_OR, 0x1, nullptr);
    group.set_event(BITEVENT_OP_XOR, 0x1, nullptr);
    release_held_wake();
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

// The set posts the clearing waiter only, counting on it to take 0x2 as well.
// Before it re-tests, a clearing wait satisfied on entry takes 0x1: its
// re-test fails and 0x2 stays set, so the waiter passed over must be woken
// now, with no further set to do it.
TEST(BitEventRepost, WaiterPassedOverForAClearingWaiterThatFailsIsWoken)
{
    CXosBitsetEvent group("g");
    int clearing_result = -1;
    unsigned int clearing_out = 0xDEAD;
    std::thread clearing([&] {
        hold_next_wake();
        clearing_result = group.wait_event(BITEVENT_WAIT_CLEAR, 0x3, &clearing_out, BITEVENT_WAIT_FOREVER);
    });
    ASSERT_TRUE(eventually_waiting(group, 1));
    WaiterThread passed_over(group, 0, 0x2);
    ASSERT_TRUE(eventually_waiting(group, 2));

    group.set_event(BITEVENT_OP_OR, 0x3, nullptr);
    ASSERT_TRUE(eventually([] { return g_woken.load(); }));
    unsigned int taken = 0xDEAD;
    EXPECT_EQ(group.wait_event(BITEVENT_WAIT_CLEAR | BITEVENT_WAIT_TIMED, 0x1, &taken, 0), 0);
    EXPECT_EQ(taken, 0x1u);
    release_held_wake();
    clearing.join();
    EXPECT_EQ(clearing_result, 0);
    EXPECT_EQ(clearing_out, 0u);

    const bool woken = eventually([&] { return passed_over.done(); });
    EXPECT_TRUE(woken) << "bit 0x2 stayed set and its waiter stayed blocked";
    if (!woken)
        group.set_event(BITEVENT_OP_OR, 0x2, nullptr);
    EXPECT_EQ(passed_over.result(), 0);
    EXPECT_EQ(passed_over.out(), 0x2u);
    EXPECT_EQ(group.get_event_bits(), 0x2u);
}

} // namespace
