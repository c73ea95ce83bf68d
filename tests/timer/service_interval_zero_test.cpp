// SPDX-License-Identifier: MIT
#include <cstdio>
#include <future>
#include <thread>

#include "fault/fail_nth_call.h"
#include "timer/service_fixture.h"

namespace
{
using namespace bs_test;
using TimerIntervalZero = TimerService;

// Runs call on another thread and gives it bound to return. A call that never
// returns would leave a thread that cannot be joined, so the test program
// ends there and then instead of hanging.
template <typename Call> long long bounded_ms(Call call, Clock::duration bound = kBound)
{
    std::packaged_task<void()> task(call);
    std::future<void> done = task.get_future();
    const Clock::time_point start = Clock::now();
    std::thread thread(std::move(task));
    if (done.wait_for(bound) != std::future_status::ready) {
        fprintf(stderr, "a timer call did not return\n");
        abort();
    }
    thread.join();
    return elapsed_ms(start, Clock::now());
}

// The callback runs its own timer again with interval 0 every time: each
// firing belongs to a pass of its own, never to the pass that ran it. On a
// clock that reads on whole milliseconds the run's deadline is the very
// instant the pass read, the case a pass must not take as due.
class TimerIntervalZeroOnClock : public TimerService, public ::testing::WithParamInterface<bool>
{
protected:
    void TearDown() override
    {
        TimerService::TearDown();
        bs_test::fault::read_clock_on_whole_milliseconds(false);
    }
};

TEST_P(TimerIntervalZeroOnClock, ARunFromItsOwnCallbackFiresInTheNextPass)
{
    const bool whole_milliseconds = GetParam();
    if (whole_milliseconds && !FAULTS_ENABLED)
        GTEST_SKIP() << "sanitizer runtimes own clock_gettime";
    bs_test::fault::read_clock_on_whole_milliseconds(whole_milliseconds);
    Probe &probe = make_probe();
    probe.action = [](_bsTimerId_t *timer, size_t firings) {
        if (firings < 50)
            bs_timer_run(timer);
    };
    _bsTimerId_t *timer = create(0, 0, &probe);
    ASSERT_EQ(bs_timer_run(timer), 0);
    ASSERT_TRUE(probe.wait_for(50));
    EXPECT_FALSE(probe.wait_for(51, kQuiet));
    const std::vector<Firing> firings = probe.firings();
    for (size_t i = 1; i < firings.size(); ++i)
        EXPECT_GT(firings[i].pass, firings[i - 1].pass) << "fired twice in one pass at " << i;
}

INSTANTIATE_TEST_SUITE_P(Clocks, TimerIntervalZeroOnClock, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "WholeMilliseconds" : "Exact";
                         });

// While such a timer keeps the service thread busy, other threads still get
// the timer mutex between passes and can stop it.
TEST_F(TimerIntervalZero, AnotherThreadStopsATimerThatRerunsItself)
{
    Probe &probe = make_probe();
    std::atomic<bool> rerun{true};
    probe.action = [&rerun](_bsTimerId_t *timer, size_t) {
        if (rerun)
            bs_timer_run(timer);
    };
    _bsTimerId_t *timer = create(0, 0, &probe);
    long long slowest = 0;
    for (int round = 0; round < 20; ++round) {
        const size_t before = probe.count();
        ASSERT_EQ(bs_timer_run(timer), 0);
        ASSERT_TRUE(probe.wait_for(before + 100));
        slowest = std::max(slowest, bounded_ms([timer] { bs_timer_stop(timer); }));
        ASSERT_EQ(index_of(timer), -1) << "the callback ran it again after the stop";
        const size_t stopped_at = probe.count();
        EXPECT_FALSE(probe.wait_for(stopped_at + 1, std::chrono::milliseconds(50)));
    }
    rerun = false;
    RecordProperty("slowest_stop_ms", static_cast<int>(slowest));
    EXPECT_LT(slowest, 1000) << "a stop waited that long for the timer mutex";
    // Other timers still fire while it runs.
    Probe &other_probe = make_probe();
    _bsTimerId_t *other = create(20, 0, &other_probe);
    rerun = true;
    ASSERT_EQ(bs_timer_run(timer), 0);
    EXPECT_LT(bounded_ms([other] { bs_timer_run(other); }), 1000);
    EXPECT_TRUE(other_probe.wait_for(1));
    rerun = false;
    bounded_ms([timer] { bs_timer_stop(timer); });
}
} // namespace
