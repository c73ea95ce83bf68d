// SPDX-License-Identifier: MIT
// bs_timer_on_timeout is one expiry pass, callable on the service thread: from
// a callback it fires whatever has come due and reports the milliseconds to
// the earliest deadline left, or -1 when no timer runs.
#include <atomic>

#include "timer/service_clock.h"
#include "timer/service_fixture.h"

namespace
{
using bs_test::Probe;

constexpr uint32_t kFarMs = 60000;
constexpr int kNotCalled = -1000;

// A one-shot timer whose callback runs a pass and keeps what it reported.
struct NestedPass {
    std::atomic<int> result{kNotCalled};
    std::atomic<int> out{kNotCalled};
    std::atomic<size_t> fired_inside{0};
    // The service clock read just after the pass returned.
    std::atomic<uint64_t> after_ns{0};
    // Set last: the firing is recorded before the callback's work, so only
    // this tells that the results are all there.
    std::atomic<bool> done{false};

    void attach(Probe &probe)
    {
        probe.action = [this](_bsTimerId_t *, size_t) {
            int reported = kNotCalled;
            result = bs_timer_on_timeout(&reported);
            bs_internal::service_time now{};
            if (bs_internal::read_service_clock(now))
                after_ns = now.ns;
            out = reported;
            done = true;
        };
    }
};

class TimerOnTimeout : public bs_test::TimerService
{
protected:
    // Runs a 1 ms one-shot timer whose callback runs a pass, and waits for it.
    void run_a_pass_from_a_callback(NestedPass &pass)
    {
        Probe &probe = make_probe();
        pass.attach(probe);
        ASSERT_EQ(bs_timer_run(create(1, 0, &probe)), 0);
        ASSERT_TRUE(bs_test::eventually([&pass] { return pass.done.load(); }));
    }
};

TEST_F(TimerOnTimeout, ReportsTheMillisecondsToTheEarliestDeadlineLeft)
{
    _bsTimerId_t *far = create(kFarMs, 0, nullptr);
    ASSERT_EQ(bs_timer_run(far), 0);
    NestedPass pass;
    run_a_pass_from_a_callback(pass);
    EXPECT_EQ(pass.result, 0);
    // Rounded up, so never short of the deadline even seen from a moment
    // after the pass; the margin below the interval only allows for a slow
    // machine between the two runs and the pass.
    ASSERT_NE(pass.after_ns, 0u);
    const uint64_t deadline_ns = uint64_t{deadline_of(far)} * bs_internal::kNanosPerTick;
    ASSERT_GT(deadline_ns, pass.after_ns);
    const uint64_t still_to_wait = deadline_ns - pass.after_ns;
    EXPECT_GE(uint64_t(pass.out) * bs_internal::kNanosPerTick, still_to_wait);
    EXPECT_LE(pass.out, static_cast<int>(kFarMs));
    EXPECT_GT(pass.out, static_cast<int>(kFarMs) - 10000);
}

TEST_F(TimerOnTimeout, ReportsMinusOneWhenNoTimerIsLeftRunning)
{
    NestedPass pass;
    run_a_pass_from_a_callback(pass);
    EXPECT_EQ(pass.result, 0);
    EXPECT_EQ(pass.out, -1);
}

TEST_F(TimerOnTimeout, FiresWhatCameDueWhileTheCallbackRan)
{
    Probe &later = make_probe();
    _bsTimerId_t *due_soon = create(2, 0, &later);
    Probe &probe = make_probe();
    NestedPass pass;
    probe.action = [&](_bsTimerId_t *, size_t) {
        ASSERT_EQ(bs_timer_run(due_soon), 0);
        // Spin past the second timer's deadline, then let a pass fire it from
        // inside this callback.
        const uint32_t start = bs_get_tick_count();
        while (bs_get_tick_count() - start < 10) {
        }
        int reported = kNotCalled;
        pass.result = bs_timer_on_timeout(&reported);
        pass.out = reported;
        pass.fired_inside = later.count();
        pass.done = true;
    };
    ASSERT_EQ(bs_timer_run(create(1, 0, &probe)), 0);
    ASSERT_TRUE(bs_test::eventually([&pass] { return pass.done.load(); }));
    EXPECT_EQ(pass.result, 0);
    EXPECT_EQ(pass.fired_inside, 1u);
    EXPECT_EQ(pass.out, -1);
}

} // namespace
