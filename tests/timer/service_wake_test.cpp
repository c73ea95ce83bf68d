// SPDX-License-Identifier: MIT
// bs_timer_run wakes the service thread only when the thread would otherwise
// sleep past the new deadline.
#include <atomic>

#include <gtest/gtest.h>

#include "basesvc.h"
#include "support/bounds.h"
#include "timer/service_thread.h"

namespace
{

void count_firing(_bsTimerId_t *, void *data)
{
    static_cast<std::atomic<int> *>(data)->fetch_add(1);
}

_bsTimerId_t *running_timer(uint32_t interval_ms, std::atomic<int> *fired)
{
    const _bsTimerParam_t param = {interval_ms, 0, fired, count_firing};
    _bsTimerId_t *timer = nullptr;
    EXPECT_EQ(bs_timer_create(&param, &timer), 0);
    EXPECT_EQ(bs_timer_run(timer), 0);
    return timer;
}

// True once the pass count has moved past before, within the bound.
bool pass_after(uint32_t before)
{
    return bs_test::eventually([before] { return bs_internal::timer_pass_count() != before; });
}

// Runs a timer whose deadline is exactly that of another running timer, so
// that both have one key; the tick may move between reading it and the run,
// which then starts again.
_bsTimerId_t *running_timer_due_with(const _bsTimerId_t *other, std::atomic<int> *fired)
{
    const _bsTimerParam_t param = {0, 0, fired, count_firing};
    _bsTimerId_t *timer = nullptr;
    EXPECT_EQ(bs_timer_create(&param, &timer), 0);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        bs_mutex_lock(g_bs_timer_mtx);
        timer->interval = other->deadline - bs_get_tick_count();
        EXPECT_EQ(bs_timer_run(timer), 0);
        const bool same = timer->deadline == other->deadline;
        bs_mutex_unlock(g_bs_timer_mtx);
        if (same)
            return timer;
    }
    ADD_FAILURE() << "the tick moved on every attempt";
    return timer;
}

TEST(TimerServiceWake, OnlyAnEarlierDeadlineWakesTheThread)
{
    ASSERT_EQ(bs_timer_global_init(), 0);
    std::atomic<int> fired{0};
    const uint32_t idle = bs_internal::timer_pass_count();
    _bsTimerId_t *first = running_timer(10000, &fired);
    ASSERT_TRUE(pass_after(idle)) << "the first timer must wake a thread that sleeps without a limit";

    // The thread now sleeps towards the first deadline: later ones leave it.
    const uint32_t sleeping = bs_internal::timer_pass_count();
    _bsTimerId_t *later = running_timer(20000, &fired);
    _bsTimerId_t *latest = running_timer(30000, &fired);
    _bsTimerId_t *same = running_timer_due_with(first, &fired);
    bs_delay(bs_test::kQuietMs);
    EXPECT_EQ(bs_internal::timer_pass_count(), sleeping) << "a deadline no earlier than the first woke the thread";

    // An earlier one wakes it, and fires on time.
    _bsTimerId_t *earlier = running_timer(50, &fired);
    EXPECT_TRUE(pass_after(sleeping));
    EXPECT_TRUE(bs_test::eventually([&] { return fired.load() != 0; }));
    EXPECT_EQ(fired.load(), 1);

    for (_bsTimerId_t *timer : {first, later, latest, same, earlier}) {
        bs_timer_stop(timer);
        bs_timer_destory(timer);
    }
    bs_timer_global_stop();
    bs_timer_global_uninit();
}

// Once every timer is stopped, the thread's sleep may date from before a
// change of tick scale: the next timer to run alone always wakes it.
TEST(TimerServiceWake, ALoneTimerAlwaysWakesTheThread)
{
    ASSERT_EQ(bs_timer_global_init(), 0);
    std::atomic<int> fired{0};
    const uint32_t idle = bs_internal::timer_pass_count();
    _bsTimerId_t *early = running_timer(10000, &fired);
    ASSERT_TRUE(pass_after(idle));
    // The thread sleeps towards the stopped timer's deadline, earlier than
    // the next one's.
    bs_timer_stop(early);
    const uint32_t before = bs_internal::timer_pass_count();
    _bsTimerId_t *alone = running_timer(20000, &fired);
    EXPECT_TRUE(pass_after(before));
    for (_bsTimerId_t *timer : {early, alone}) {
        bs_timer_stop(timer);
        bs_timer_destory(timer);
    }
    bs_timer_global_stop();
    bs_timer_global_uninit();
}

} // namespace
