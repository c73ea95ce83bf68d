// SPDX-License-Identifier: MIT
#include "timer/service_fixture.h"

namespace
{
using namespace bs_test;

// The tick count is put one second before its wrap at 2^32, so every
// deadline below lies beyond the wrap or is re-armed across it. The service
// reads the count afresh on each pass and no timer runs yet, so the count may
// move while it waits.
class TimerWrap : public TimerService
{
protected:
    // The count a second before the wrap, read back. A test held up for over
    // four seconds between the two (a starved machine) finds the count past
    // the wrap, and puts it back.
    static uint32_t put_count_before_wrap()
    {
        uint32_t tick = 0;
        for (int attempt = 0; attempt < 100 && tick <= 0xFFFFF000u; ++attempt) {
            bs_internal::set_tick_offset(0xFFFFFFFFu - 1000u - (bs_get_tick_count() - bs_internal::tick_offset()));
            tick = bs_get_tick_count();
        }
        return tick;
    }
};

TEST_F(TimerWrap, TimersSpanningTheWrapFireOnTimeAndNeverEarly)
{
    Probe &one_shot_probe = make_probe();
    Probe &periodic_probe = make_probe();
    periodic_probe.action = [](_bsTimerId_t *timer, size_t firings) {
        if (firings == 8)
            bs_timer_stop(timer);
    };
    _bsTimerId_t *one_shot = create(1500, 0, &one_shot_probe);
    _bsTimerId_t *periodic = create(250, 1, &periodic_probe);

    const uint32_t start_tick = put_count_before_wrap();
    ASSERT_GT(start_tick, 0xFFFFF000u) << "every attempt was held up past the wrap";
    const Clock::time_point started = Clock::now();
    const uint32_t passes = bs_internal::timer_pass_count();
    ASSERT_EQ(bs_timer_run(one_shot), 0);
    ASSERT_EQ(bs_timer_run(periodic), 0);
    EXPECT_LT(deadline_of(one_shot), start_tick) << "the deadline should lie past the wrap";

    ASSERT_TRUE(one_shot_probe.wait_for(1));
    ASSERT_TRUE(periodic_probe.wait_for(8));
    EXPECT_FALSE(periodic_probe.wait_for(9, kQuiet));

    const Firing fired = one_shot_probe.firings()[0];
    EXPECT_GE(ticks_between(start_tick, fired.tick), 1500);
    EXPECT_GE(elapsed_ms(started, fired.at), 1499);
    EXPECT_LT(fired.tick, 0x80000000u) << "the tick count did not wrap";

    const std::vector<Firing> periods = periodic_probe.firings();
    EXPECT_GE(ticks_between(start_tick, periods[0].tick), 250);
    // A periodic timer is re-armed before its callback runs, so the deadline a
    // callback sees is the next firing's: that firing is never early, and each
    // re-arm, counted from a pass at or after the previous deadline, adds the
    // whole period. (The gap between two callbacks' own ticks can be a tick
    // short when the first callback starts late, so it proves nothing.)
    for (size_t i = 1; i < periods.size(); ++i) {
        EXPECT_GE(ticks_between(periods[i - 1].deadline, periods[i].tick), 0) << i;
        EXPECT_GE(ticks_between(periods[i - 1].deadline, periods[i].deadline), 250) << i;
    }
    // A pass for each run's wake and for each expiry, a few more for slack;
    // a comparison that broke at the wrap would spin or fire at once.
    EXPECT_LE(bs_internal::timer_pass_count() - passes, 2u + 9u + 4u);
}
} // namespace
