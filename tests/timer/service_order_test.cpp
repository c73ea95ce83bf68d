// SPDX-License-Identifier: MIT
#include <sys/prctl.h>
#include <thread>

#include "timer/service_fixture.h"

namespace
{
using namespace bs_test;
using TimerOrder = TimerService;

// Holds the timer mutex until the tick has passed target, so the service
// thread cannot fire anything meanwhile.
void hold_timer_mutex_until(uint32_t target)
{
    while (ticks_between(target, bs_get_tick_count()) < 0)
        std::this_thread::yield();
}

// A far deadline and an overdue one lie more than 2^31 ms apart; both must
// still be ordered: the overdue timer fires at once, the far one not at all.
TEST_F(TimerOrder, AnOverdueTimerFiresAtOnceBesideAFarOne)
{
    for (const uint32_t far_interval : {0x7FFFFFF0u, 0x7FFFFFFFu}) {
        Probe &overdue_probe = make_probe();
        Probe &far_probe = make_probe();
        _bsTimerId_t *overdue = create(10, 0, &overdue_probe);
        _bsTimerId_t *far = create(far_interval, 0, &far_probe);

        bs_mutex_lock(g_bs_timer_mtx);
        ASSERT_EQ(bs_timer_run(overdue), 0);
        hold_timer_mutex_until(deadline_of(overdue) + 30);
        ASSERT_EQ(bs_timer_run(far), 0);
        const Clock::time_point released = Clock::now();
        bs_mutex_unlock(g_bs_timer_mtx);

        ASSERT_TRUE(overdue_probe.wait_for(1, std::chrono::seconds(5))) << "the overdue timer was held back";
        EXPECT_LT(elapsed_ms(released, overdue_probe.firings()[0].at), 5000);
        EXPECT_FALSE(far_probe.wait_for(1, kQuiet)) << "the far timer fired early";
        EXPECT_EQ(index_of(far), 0);
        bs_timer_stop(far);
    }
}

// A callback busy for a while runs the longest one-shot timer: its deadline
// is far from the pass's now, yet it must not count as due.
TEST_F(TimerOrder, TheLongestIntervalRunFromABusyCallbackIsNeverEarly)
{
    Probe &far_probe = make_probe();
    _bsTimerId_t *far = create(0x7FFFFFFFu, 0, &far_probe);
    Probe &busy_probe = make_probe();
    busy_probe.action = [far](_bsTimerId_t *, size_t) {
        const uint32_t start = bs_get_tick_count();
        while (ticks_between(start, bs_get_tick_count()) < 5)
            std::this_thread::yield();
        bs_timer_run(far);
    };
    _bsTimerId_t *busy = create(1, 0, &busy_probe);
    ASSERT_EQ(bs_timer_run(busy), 0);
    ASSERT_TRUE(busy_probe.wait_for(1));
    EXPECT_FALSE(far_probe.wait_for(1, kQuiet)) << "fired long before its interval";
    EXPECT_GE(index_of(far), 0);
    bs_timer_stop(far);
}

// With the service stopped, timers pile up overdue and far; the heap keeps
// them in order however far apart their deadlines lie.
TEST_F(TimerOrder, AStoppedServiceKeepsTheHeapInOrder)
{
    bs_timer_global_stop();
    _bsTimerId_t *far = create(0x7FFFFFFFu, 0, nullptr);
    _bsTimerId_t *near = create(1, 0, nullptr);
    ASSERT_EQ(bs_timer_run(near), 0);
    hold_timer_mutex_until(deadline_of(near) + 5);
    ASSERT_EQ(bs_timer_run(far), 0);
    EXPECT_EQ(index_of(near), 0);
    EXPECT_EQ(bs_min_heap_elt_is_top(near), 1);
    EXPECT_EQ(bs_min_heap_elt_is_top(far), 0);
    bs_timer_stop(far);
    bs_timer_stop(near);
}
// The service thread sleeps towards exact instants; the kernel's default
// slack would let each wake-up come up to 50 us later.
TEST_F(TimerOrder, TheServiceThreadRunsWithoutTimerSlack)
{
    Probe &probe = make_probe();
    std::atomic<long> slack{-1};
    probe.action = [&slack](_bsTimerId_t *, size_t) { slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0); };
    _bsTimerId_t *timer = create(1, 0, &probe);
    ASSERT_EQ(bs_timer_run(timer), 0);
    ASSERT_TRUE(probe.wait_for(1));
    EXPECT_EQ(slack, 1);
}
} // namespace
