// SPDX-License-Identifier: MIT
// bs_timer_run wakes the service thread only when the thread would otherwise
// sleep past the new deadline.
#include <atomic>

#include <gtest/gtest.h>

#include "basesvc.h"
#include "timer/service_thread.h"

namespace
{

constexpr uint32_t kBoundMs = 20000;
constexpr uint32_t kQuietMs = 300;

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

// Polls with a bound; true once the pass count has moved past before.
bool pass_after(uint32_t before)
{
    for (uint32_t waited = 0; waited < kBoundMs; waited += 5) {
        if (bs_internal::timer_pass_count() != before)
            return true;
        bs_delay(5);
    }
    return false;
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
    bs_delay(kQuietMs);
    EXPECT_EQ(bs_internal::timer_pass_count(), sleeping);

    // An earlier one wakes it, and fires on time.
    _bsTimerId_t *earlier = running_timer(50, &fired);
    EXPECT_TRUE(pass_after(sleeping));
    for (uint32_t waited = 0; fired.load() == 0 && waited < kBoundMs; waited += 5)
        bs_delay(5);
    EXPECT_EQ(fired.load(), 1);

    for (_bsTimerId_t *timer : {first, later, latest, earlier}) {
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
