// SPDX-License-Identifier: MIT
// The count of callers waiting for the timer mutex must come back to 0 once
// they got it: a count that stays above 0 makes every later pass stand back
// for its whole bound, and a 1 ms periodic timer then fires a third as often.
// The stand-back reads the clock only while the count is above 0, so the
// clock reads of one stand-back, counted through the fault interposer, tell
// whether any caller is still counted.
#include <thread>

#include <gtest/gtest.h>

#include "basesvc.h"
#include "fault/fail_nth_call.h"
#include "support/bounds.h"
#include "support/child_process.h"
#include "timer/timer_lock.h"

namespace
{
using bs_test::fault::call;

constexpr int kSetUpFailed = 78;
constexpr int kCallerNeverCounted = 79;
constexpr int kCountStayedUp = 80;

uint32_t clock_reads_of_one_stand_back()
{
    bs_test::fault::count_calls(call::clock_gettime);
    bs_internal::let_waiting_callers_in();
    const uint32_t reads = bs_test::fault::calls_made();
    bs_test::fault::arm(call::none, 0);
    return reads;
}

// With the timer mutex held here, a caller blocks on it and is counted (the
// stand-back, bounded, then reads the clock); released, the caller gets it,
// and the count must be back to 0.
int wait_as_caller_rounds()
{
    constexpr int rounds = 3;
    if (bs_mutex_create("timer_mtx", &g_bs_timer_mtx) != 0)
        return kSetUpFailed;
    if (clock_reads_of_one_stand_back() != 0)
        return kSetUpFailed;
    for (int round = 0; round < rounds; ++round) {
        bs_mutex_lock(g_bs_timer_mtx);
        std::thread caller([] {
            bs_internal::lock_timer_as_caller();
            bs_mutex_unlock(g_bs_timer_mtx);
        });
        const bool counted = bs_test::eventually([] { return clock_reads_of_one_stand_back() != 0; });
        bs_mutex_unlock(g_bs_timer_mtx);
        caller.join();
        if (!counted)
            return kCallerNeverCounted;
        if (clock_reads_of_one_stand_back() != 0)
            return kCountStayedUp;
    }
    return 0;
}

TEST(TimerLockCount, TheWaitingCountReturnsToZeroOnceCallersGotTheMutex)
{
    if (!FAULTS_ENABLED)
        GTEST_SKIP() << "sanitizer runtimes own clock_gettime";
    const int status = bs_test::child_status(wait_as_caller_rounds);
    ASSERT_NE(status, bs_test::kChildHung) << "a caller never got the mutex";
    ASSERT_NE(status, kSetUpFailed) << "no timer mutex, or a count above 0 before any caller waited";
    ASSERT_NE(status, kCallerNeverCounted) << "a caller blocked on the mutex was not counted as waiting";
    EXPECT_EQ(status, 0) << "the stand-back still saw a waiting caller after every caller had the mutex";
}
} // namespace
