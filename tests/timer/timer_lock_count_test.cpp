// SPDX-License-Identifier: MIT
// The count of callers waiting for the timer mutex, and the pass's stand-back
// for them. The count must come back to 0 once they got the mutex: a count
// that stays above 0 makes every later pass stand back for its whole bound,
// and a 1 ms periodic timer then fires a third as often. And a pass must
// stand back while one waits, or a timer that a callback keeps running holds
// the mutex from other threads. The stand-back reads the clock only while the
// count is above 0, so the clock reads, counted through the fault
// interposer, tell whether a caller is counted and whether a pass stood back.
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
constexpr int kNoStandBack = 81;

uint32_t clock_reads_of_one_stand_back()
{
    bs_test::fault::count_calls(call::clock_gettime);
    bs_internal::let_waiting_callers_in();
    const uint32_t reads = bs_test::fault::calls_made();
    bs_test::fault::arm(call::none, 0);
    return reads;
}

// With the timer mutex held here, a caller blocks on it and is counted (the
// stand-back, bounded, then reads the clock); while it waits, while_waiting
// runs; released, the caller gets it, and the count must be back to 0.
template <typename WhileWaiting> int wait_as_caller(int rounds, WhileWaiting while_waiting)
{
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
        const int found = counted ? while_waiting() : kCallerNeverCounted;
        bs_mutex_unlock(g_bs_timer_mtx);
        caller.join();
        if (found != 0)
            return found;
        if (clock_reads_of_one_stand_back() != 0)
            return kCountStayedUp;
    }
    return 0;
}

// A pass run on this thread, which holds the (recursive) timer mutex: it
// stands back its whole bound for the counted caller, reading the clock
// again and again, before its own single reading.
int pass_stands_back()
{
    bs_test::fault::count_calls(call::clock_gettime);
    int timeout_ms = 0;
    bs_timer_on_timeout(&timeout_ms);
    const uint32_t reads = bs_test::fault::calls_made();
    bs_test::fault::arm(call::none, 0);
    return reads > 1 ? 0 : kNoStandBack;
}

TEST(TimerLockCount, TheWaitingCountReturnsToZeroOnceCallersGotTheMutex)
{
    if (!FAULTS_ENABLED)
        GTEST_SKIP() << "sanitizer runtimes own clock_gettime";
    const int status = bs_test::child_status([] { return wait_as_caller(3, [] { return 0; }); });
    ASSERT_NE(status, bs_test::kChildHung) << "a caller never got the mutex";
    ASSERT_NE(status, kSetUpFailed) << "no timer mutex, or a count above 0 before any caller waited";
    ASSERT_NE(status, kCallerNeverCounted) << "a caller blocked on the mutex was not counted as waiting";
    EXPECT_EQ(status, 0) << "the stand-back still saw a waiting caller after every caller had the mutex";
}

TEST(TimerLockCount, APassStandsBackWhileACallerWaits)
{
    if (!FAULTS_ENABLED)
        GTEST_SKIP() << "sanitizer runtimes own clock_gettime";
    const int status = bs_test::child_status([] { return wait_as_caller(1, pass_stands_back); });
    ASSERT_NE(status, bs_test::kChildHung) << "a caller or the pass never got the mutex";
    ASSERT_NE(status, kSetUpFailed) << "no timer mutex, or a count above 0 before any caller waited";
    ASSERT_NE(status, kCallerNeverCounted) << "a caller blocked on the mutex was not counted as waiting";
    EXPECT_EQ(status, 0) << "the pass went ahead without standing back for the waiting caller";
}
} // namespace
