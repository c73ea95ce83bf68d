// SPDX-License-Identifier: MIT
#include "timer/service_fixture.h"

namespace
{
using namespace bs_test;
using TimerCallbacks = TimerService;

// The two timers share one deadline, so the second is still waiting its turn in the same pass when
// the first one's callback stops it.
TEST_F(TimerCallbacks, StoppingAnotherTimerDueInTheSamePassKeepsItFromFiring)
{
    Probe &probe = make_probe();
    _bsTimerId_t *first = create(80, 0, &probe);
    _bsTimerId_t *second = create(80, 0, &probe);
    // Picks whichever timer did not fire, so the test does not depend on the order of equal
    // deadlines.
    probe.action = [=](_bsTimerId_t *timer, size_t) { bs_timer_stop(timer == first ? second : first); };
    run_with_one_deadline({first, second});
    ASSERT_TRUE(probe.wait_for(1));
    EXPECT_FALSE(probe.wait_for(2, kQuiet)) << "the stopped timer still fired";
    EXPECT_EQ(index_of(first), -1);
    EXPECT_EQ(index_of(second), -1);
}

TEST_F(TimerCallbacks, ACallbackRunsItsOwnAndAnotherTimer)
{
    Probe &probe = make_probe();
    _bsTimerId_t *other = create(30, 0, &probe);
    _bsTimerId_t *own = create(30, 0, &probe);
    probe.action = [=](_bsTimerId_t *timer, size_t firings) {
        // The count covers both timers. Trace: own fires (1) and runs both again, which adds two
        // firings for a total of 3. On own's second firing the count is 2 or 3, so the chain ends
        // there.
        if (timer == own && firings == 1) {
            bs_timer_run(own);
            bs_timer_run(other);
        }
    };
    ASSERT_EQ(bs_timer_run(own), 0);
    ASSERT_TRUE(probe.wait_for(3));
    EXPECT_FALSE(probe.wait_for(4, kQuiet));
    int own_firings = 0;
    for (const Firing &f : probe.firings())
        own_firings += f.timer == own ? 1 : 0;
    EXPECT_EQ(own_firings, 2);
}

TEST_F(TimerCallbacks, DestroyingItsOwnTimerDoesNotDisturbThePass)
{
    Probe &probe = make_probe();
    _bsTimerId_t *one_shot = create(50, 0, &probe);
    _bsTimerId_t *periodic = create(50, 1, &probe);
    _bsTimerId_t *later = create(150, 0, &probe);
    // The callback destroys these two, so the fixture must give them up or its teardown would
    // destroy them a second time.
    disown(one_shot);
    disown(periodic);
    probe.action = [=](_bsTimerId_t *timer, size_t) {
        if (timer != later)
            bs_timer_destory(timer);
    };
    run_with_one_deadline({one_shot, periodic});
    ASSERT_EQ(bs_timer_run(later), 0);
    ASSERT_TRUE(probe.wait_for(3));
    EXPECT_FALSE(probe.wait_for(4, kQuiet)) << "a destroyed periodic timer fired again";
    EXPECT_EQ(probe.firings().back().timer, later);
    EXPECT_EQ(heap().count, 0u);
    EXPECT_EQ(CountingMemory::live, 3) << "the later timer, the slot array and its keys";
}

TEST_F(TimerCallbacks, DestroyingARunningTimerFromACallbackRemovesIt)
{
    Probe &probe = make_probe();
    _bsTimerId_t *killer = create(30, 0, &probe);
    _bsTimerId_t *victim = create(200, 1, &probe);
    disown(victim);
    probe.action = [=](_bsTimerId_t *timer, size_t) {
        if (timer == killer)
            bs_timer_destory(victim);
    };
    ASSERT_EQ(bs_timer_run(victim), 0);
    ASSERT_EQ(bs_timer_run(killer), 0);
    ASSERT_TRUE(probe.wait_for(1));
    // The victim was due 200 ms after its run, so 500 ms of silence reaches well past its
    // deadline.
    EXPECT_FALSE(probe.wait_for(2, std::chrono::milliseconds(500)));
    EXPECT_EQ(heap().count, 0u);
}

TEST_F(TimerCallbacks, NullCallbackExpiresSilently)
{
    Probe &probe = make_probe();
    _bsTimerId_t *silent = create(20, 0, nullptr);
    // Due about 40 ms after the silent timer, so its firing shows the service thread got past the
    // null callback.
    _bsTimerId_t *witness = create(60, 0, &probe);
    ASSERT_EQ(bs_timer_run(silent), 0);
    ASSERT_EQ(bs_timer_run(witness), 0);
    ASSERT_TRUE(probe.wait_for(1));
    EXPECT_EQ(index_of(silent), -1);
}
} // namespace
