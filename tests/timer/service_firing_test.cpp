// SPDX-License-Identifier: MIT
#include <random>

#include "timer/service_fixture.h"

namespace
{
using namespace bs_test;
using TimerFiring = TimerService;

TEST_F(TimerFiring, OneShotFiresOnceAfterItsInterval)
{
    Probe &probe = make_probe();
    _bsTimerId_t *timer = create(100, 0, &probe);
    // Both clocks are read before the run, so the spans measured from them cannot come out shorter
    // than the real wait.
    const Clock::time_point started = Clock::now();
    const uint32_t tick_before = bs_get_tick_count();
    ASSERT_EQ(bs_timer_run(timer), 0);
    ASSERT_TRUE(probe.wait_for(1));
    // Succeeds by timing out: kQuiet is how long the test watches for a firing that must not come.
    EXPECT_FALSE(probe.wait_for(2, kQuiet)) << "a one-shot timer fired twice";

    const Firing fired = probe.firings()[0];
    EXPECT_EQ(fired.timer, timer);
    EXPECT_EQ(fired.heap_index, -1) << "a one-shot timer is out of the heap in its callback";
    EXPECT_GE(ticks_between(tick_before, fired.tick), 100);
    // Example: a run at 10.9 ms reads tick 10 and is due at tick 110, which is 99.1 ms later and
    // truncates to 99.
    EXPECT_GE(elapsed_ms(started, fired.at), 99); // the tick is whole milliseconds
    EXPECT_EQ(index_of(timer), -1);
    EXPECT_EQ(bs_timer_stop(timer), 0);
    EXPECT_EQ(heap().count, 0u);
}

TEST_F(TimerFiring, PeriodicFiresAgainAndAgainUntilItsCallbackStopsIt)
{
    Probe &probe = make_probe();
    probe.action = [](_bsTimerId_t *timer, size_t firings) {
        // The fifth firing has already put the timer back in the heap, so the stop has an entry to
        // remove.
        if (firings == 5)
            bs_timer_stop(timer);
    };
    _bsTimerId_t *timer = create(50, 1, &probe);
    ASSERT_EQ(bs_timer_run(timer), 0);
    ASSERT_TRUE(probe.wait_for(5));
    EXPECT_FALSE(probe.wait_for(6, kQuiet)) << "stopping from the callback did not end the timer";

    const std::vector<Firing> firings = probe.firings();
    for (size_t i = 0; i < firings.size(); ++i) {
        // Back in the heap before the callback, due 50 ms after the pass's
        // own reading of the tick, which the callback cannot precede.
        EXPECT_GE(firings[i].heap_index, 0) << i;
        EXPECT_LE(ticks_between(firings[i].tick, firings[i].deadline), 50) << i;
        if (i > 0) {
            // A pass that reads tick t sets the deadline t + 50. The next pass comes no earlier
            // than that, so it sets at least t + 100.
            EXPECT_GE(ticks_between(firings[i - 1].deadline, firings[i].deadline), 50) << i;
            // Never before the deadline the previous pass set. Two callbacks'
            // own readings need not be 50 apart: the earlier one may read
            // the tick a little after its pass did.
            EXPECT_GE(ticks_between(firings[i - 1].deadline, firings[i].tick), 0) << i;
        }
    }
    EXPECT_EQ(index_of(timer), -1);
}

TEST_F(TimerFiring, TimersWithOneDeadlineFireInOnePass)
{
    Probe &probe = make_probe();
    _bsTimerId_t *first = create(80, 0, &probe);
    _bsTimerId_t *second = create(80, 0, &probe);
    run_with_one_deadline({first, second});
    ASSERT_TRUE(probe.wait_for(2));
    const std::vector<Firing> firings = probe.firings();
    EXPECT_EQ(firings[0].pass, firings[1].pass);
    // Equal deadlines have no promised order, so the test asks only that two different timers
    // fired.
    EXPECT_NE(firings[0].timer, firings[1].timer);
}

TEST_F(TimerFiring, OneShotWithIntervalZeroFiresInTheNextPass)
{
    Probe &probe = make_probe();
    _bsTimerId_t *timer = create(0, 0, &probe);
    // Read before the run while the service is idle, so the next pass counted is the one the run
    // causes.
    const uint32_t passes_before = bs_internal::timer_pass_count();
    const uint32_t tick_before = bs_get_tick_count();
    ASSERT_EQ(bs_timer_run(timer), 0);
    ASSERT_TRUE(probe.wait_for(1));
    const Firing fired = probe.firings()[0];
    EXPECT_EQ(fired.pass, passes_before + 1);
    EXPECT_GE(ticks_between(tick_before, fired.deadline), 0);
}

TEST_F(TimerFiring, PeriodicWithIntervalZeroRearmsOneMillisecondAhead)
{
    Probe &probe = make_probe();
    probe.action = [](_bsTimerId_t *timer, size_t firings) {
        if (firings == 20)
            bs_timer_stop(timer);
    };
    _bsTimerId_t *timer = create(0, 1, &probe);
    ASSERT_EQ(bs_timer_run(timer), 0);
    ASSERT_TRUE(probe.wait_for(20)) << "the passes did not end";
    const std::vector<Firing> firings = probe.firings();
    for (size_t i = 1; i < firings.size(); ++i) {
        // A timer rearmed for the tick of the current pass would be due again at once and could
        // keep that pass from ending. Being due at least one tick later moves it to another pass.
        EXPECT_NE(firings[i].pass, firings[i - 1].pass) << "fired twice in one pass";
        EXPECT_GE(ticks_between(firings[i - 1].deadline, firings[i].deadline), 1) << i;
    }
}

TEST_F(TimerFiring, IntervalsAboveTheLongestWaitAreCapped)
{
    Probe &probe = make_probe();
    // 0x80000000 is one above the cap of 0x7FFFFFFF and 0xFFFFFFFF is the largest interval, so
    // both ends of the capped range are tried.
    for (uint32_t interval : {0x80000000u, 0xFFFFFFFFu}) {
        for (int32_t repeat : {0, 1}) {
            _bsTimerId_t *timer = create(interval, repeat, &probe);
            const uint32_t before = bs_get_tick_count();
            ASSERT_EQ(bs_timer_run(timer), 0);
            const uint32_t after = bs_get_tick_count();
            EXPECT_GE(deadline_of(timer) - before, 0x7FFFFFFFu);
            // The run reads the tick somewhere between before and after. With readings of 1000 and
            // 1002 the deadline lies from 1000 to 1002 plus the cap. Unsigned subtraction keeps
            // this right across a wrap of the count.
            EXPECT_LE(deadline_of(timer) - before, 0x7FFFFFFFu + (after - before));
        }
    }
    // A distant deadline must neither fire nor make the thread spin.
    const uint32_t passes = bs_internal::timer_pass_count();
    EXPECT_FALSE(probe.wait_for(1, kQuiet));
    // The limit leaves room for wakes from the four runs above that may still be arriving; a
    // spinning thread would go far past it.
    EXPECT_LE(bs_internal::timer_pass_count() - passes, 4u);
}

TEST_F(TimerFiring, RunningARunningTimerRestartsIt)
{
    Probe &probe = make_probe();
    _bsTimerId_t *timer = create(300, 0, &probe);
    ASSERT_EQ(bs_timer_run(timer), 0);
    const uint32_t first_deadline = deadline_of(timer);
    // Separates the two runs. The interval is the same for both, so the deadline must move by at
    // least these 20 ms.
    ASSERT_EQ(bs_delay(20), 0);
    const uint32_t restarted = bs_get_tick_count();
    ASSERT_EQ(bs_timer_run(timer), 0);
    EXPECT_EQ(heap().count, 1u) << "the heap holds the timer twice";
    EXPECT_GE(ticks_between(first_deadline, deadline_of(timer)), 20);
    ASSERT_TRUE(probe.wait_for(1));
    EXPECT_FALSE(probe.wait_for(2, kQuiet)) << "the first run still fired";
    // Measured from the second run: a firing left over from the first would come about 20 ms too
    // soon.
    EXPECT_GE(ticks_between(restarted, probe.firings()[0].tick), 300);
}

// The thread sleeps on a deadline a minute away; a new, nearer timer must
// wake it and shorten the sleep.
TEST_F(TimerFiring, ANearerTimerShortensTheSleep)
{
    // Separate probes keep the two timers' firings apart, so the near one's arrival cannot be
    // mistaken for the far one's.
    Probe &far_probe = make_probe();
    Probe &near_probe = make_probe();
    _bsTimerId_t *far_timer = create(60000, 0, &far_probe);
    _bsTimerId_t *near_timer = create(100, 0, &near_probe);
    ASSERT_EQ(bs_timer_run(far_timer), 0);
    ASSERT_EQ(bs_timer_run(near_timer), 0);
    // The bound is half of the far timer's minute, so a thread that slept on until the far
    // deadline fails the test.
    EXPECT_TRUE(near_probe.wait_for(1, std::chrono::seconds(30)));
    EXPECT_EQ(far_probe.count(), 0u);
}

// 1,000 one-shot timers with random intervals, run while earlier ones are
// already firing: every one fires once, in deadline order, none early.
TEST_F(TimerFiring, AThousandRandomTimersFireInDeadlineOrderNoneEarly)
{
    constexpr int kTimers = 1000;
    Probe &probe = make_probe();
    // The fixed seed gives the same intervals, from 0 to 399 ms, on each execution.
    std::mt19937 random(42);
    std::vector<_bsTimerId_t *> timers;
    std::vector<uint32_t> run_tick(kTimers);
    std::vector<Clock::time_point> run_at(kTimers);
    for (int i = 0; i < kTimers; ++i)
        timers.push_back(create(random() % 400, 0, &probe));
    for (int i = 0; i < kTimers; ++i) {
        // Taken just before the run, so both are lower bounds for the moment the service counts
        // from.
        run_tick[i] = bs_get_tick_count();
        run_at[i] = Clock::now();
        ASSERT_EQ(bs_timer_run(timers[i]), 0);
    }
    ASSERT_TRUE(probe.wait_for(kTimers)) << probe.count() << " fired";
    EXPECT_FALSE(probe.wait_for(kTimers + 1, kQuiet));

    const std::vector<Firing> firings = probe.firings();
    std::vector<int> fired(kTimers, 0);
    for (size_t n = 0; n < firings.size(); ++n) {
        const Firing &f = firings[n];
        // An unknown timer gives the index kTimers, which the assertion below rejects before it is
        // used on the vectors.
        const int i = static_cast<int>(std::find(timers.begin(), timers.end(), f.timer) - timers.begin());
        ASSERT_LT(i, kTimers);
        ++fired[i];
        // Reading the timer here is valid because the fixture owns it until teardown, even after
        // it has fired.
        const uint32_t interval = timers[i]->interval;
        EXPECT_GE(ticks_between(run_tick[i], f.deadline), static_cast<int32_t>(interval)) << i;
        EXPECT_GE(ticks_between(f.deadline, f.tick), 0) << "timer " << i << " fired early";
        // One millisecond less, since the tick read by the run may be almost a whole millisecond
        // old.
        EXPECT_GE(elapsed_ms(run_at[i], f.at), static_cast<long long>(interval) - 1) << i;
        if (n > 0) {
            // Holds even while timers are still being added: one run now is due now or later, and
            // so not before a timer that has already fired.
            EXPECT_GE(ticks_between(firings[n - 1].deadline, f.deadline), 0) << "out of order at " << n;
        }
    }
    // The total alone would not notice one timer firing twice while another was lost.
    for (int i = 0; i < kTimers; ++i)
        EXPECT_EQ(fired[i], 1) << "timer " << i;
}
} // namespace
