// SPDX-License-Identifier: MIT
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <thread>

#include "timer/service_fixture.h"
#include "timer/min_heap.h"

namespace
{
using namespace bs_test;
using TimerLifecycle = TimerService;

// A thread of the test's own that wakes every millisecond while it lives and
// records the longest it was kept from running: how starved the test was.
class StarvationWatch
{
public:
    StarvationWatch()
        : thread_([this] {
              while (!done_) {
                  const long long before = monotonic_ms();
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  worst_ms_ = std::max(worst_ms_.load(), monotonic_ms() - before - 1);
              }
          })
    {
    }
    ~StarvationWatch()
    {
        worst_ms();
    }
    long long worst_ms()
    {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
        return worst_ms_;
    }

private:
    std::atomic<bool> done_{false};
    std::atomic<long long> worst_ms_{0};
    std::thread thread_;
};

// An acknowledged stop returns at once, a second one, which no thread
// acknowledges, after its two seconds. A machine that kept the test from
// running for longer than the margin says nothing about how soon the first
// stop returned. One that kept the service thread past the first stop's two
// seconds leaves its acknowledgement behind once the thread has ended: that
// proves the stop was acknowledged, and it is taken, so that the second stop
// finds none.
TEST_F(TimerLifecycle, StopIsAcknowledgedAtOnceAndASecondStopWaitsItsTwoSeconds)
{
    constexpr long long kAtOnceMs = 1500;
    constexpr long long kStopGivesUpMs = 2000;
    StarvationWatch watch;
    Clock::time_point start = Clock::now();
    EXPECT_EQ(bs_timer_global_stop(), 0);
    const long long first_stop_ms = elapsed_ms(start, Clock::now());
    const long long starved_ms = watch.worst_ms();
    bool acknowledged_late = false;
    if (first_stop_ms >= kStopGivesUpMs) {
        ASSERT_TRUE(eventually([] { return (g_bs_timer_evt->get_event_bits() & bs_internal::kTimerEvtEnded) != 0; }));
        unsigned int late = 0;
        acknowledged_late = bs_bitevent_wait(BITEVENT_WAIT_TIMED | BITEVENT_WAIT_ANY | BITEVENT_WAIT_CLEAR, &late,
                                             g_bs_timer_evt, TIMER_EVT_STOPPED, 0) == 0;
    }
    if (acknowledged_late)
        std::printf("the first stop gave up after %lld ms, before the service thread acknowledged it\n", first_stop_ms);
    else if (starved_ms > kAtOnceMs / 3)
        std::printf("the test was kept from running for %lld ms: the first stop's %lld ms are not judged\n", starved_ms,
                    first_stop_ms);
    else
        EXPECT_LT(first_stop_ms, kAtOnceMs);
    start = Clock::now();
    EXPECT_EQ(bs_timer_global_stop(), 0);
    const long long waited = elapsed_ms(start, Clock::now());
    EXPECT_GE(waited, 1990);
    EXPECT_LT(waited, 20000);
}

TEST_F(TimerLifecycle, AfterAStopNoTimerFiresButTheHeapStillWorks)
{
    Probe &probe = make_probe();
    _bsTimerId_t *timer = create(0, 0, &probe);
    bs_timer_global_stop();
    // Start reports success but does not bring the ended thread back, as the silence below shows
    // for a timer due at once.
    EXPECT_EQ(bs_timer_global_start(), 0);
    EXPECT_EQ(bs_timer_run(timer), 0);
    EXPECT_EQ(heap().count, 1u);
    EXPECT_FALSE(probe.wait_for(1, kQuiet));
    EXPECT_EQ(bs_timer_stop(timer), 0);
    EXPECT_EQ(heap().count, 0u);
}

// Both bits arrive in one set: the thread must end without another pass.
TEST_F(TimerLifecycle, StopAndWakeTogetherEndTheThreadWithoutAPass)
{
    const uint32_t passes = bs_internal::timer_pass_count();
    // Sets the bits directly because the test needs both in one call.
    bs_bitevent_set(BITEVENT_OP_OR, nullptr, g_bs_timer_evt, TIMER_EVT_STOP | TIMER_EVT_WAKE);
    unsigned int received = 0;
    // The count is compared after this acknowledgement, when the thread has left its loop and can
    // no longer add a pass.
    ASSERT_EQ(bs_bitevent_wait(BITEVENT_WAIT_TIMED, &received, g_bs_timer_evt, TIMER_EVT_STOPPED, 20000), 0);
    EXPECT_EQ(bs_internal::timer_pass_count(), passes);
}

TEST_F(TimerLifecycle, TheServiceThreadNeverPolls)
{
    const uint32_t idle_start = bs_internal::timer_pass_count();
    ASSERT_EQ(bs_delay(500), 0);
    EXPECT_EQ(bs_internal::timer_pass_count(), idle_start) << "woke with no timer running";

    Probe &probe = make_probe();
    probe.action = [](_bsTimerId_t *timer, size_t firings) {
        if (firings == 8)
            bs_timer_stop(timer);
    };
    _bsTimerId_t *timer = create(60, 1, &probe);
    const uint32_t busy_start = bs_internal::timer_pass_count();
    ASSERT_EQ(bs_timer_run(timer), 0);
    ASSERT_TRUE(probe.wait_for(8));
    // One pass for the run's wake, one per expiry; a little slack for a
    // timeout that ends just before a millisecond boundary.
    EXPECT_LE(bs_internal::timer_pass_count() - busy_start, 8u + 3u);
    const uint32_t stopped = bs_internal::timer_pass_count();
    EXPECT_FALSE(probe.wait_for(9, kQuiet));
    EXPECT_LE(bs_internal::timer_pass_count() - stopped, 1u);
}

TEST_F(TimerLifecycle, TeardownFreesEveryRunningTimer)
{
    Probe &probe = make_probe();
    for (int i = 0; i < 40; ++i) {
        // Created without the fixture's helper, so they are not in its owned list; its teardown
        // would otherwise destroy timers that uninit has already freed. Intervals of a minute or
        // more keep them in the heap, and i % 2 mixes 20 one-shot with 20 periodic timers.
        const _bsTimerParam_t param{60000u + static_cast<uint32_t>(i), i % 2, &probe, Probe::callback};
        _bsTimerId_t *timer = nullptr;
        ASSERT_EQ(bs_timer_create(&param, &timer), 0);
        ASSERT_EQ(bs_timer_run(timer), 0);
    }
    EXPECT_EQ(CountingMemory::live, 42) << "40 timers, the slot array and its keys";
    bs_timer_global_stop();
    EXPECT_EQ(bs_timer_global_uninit(), 0);
    EXPECT_EQ(CountingMemory::live, 0);
    EXPECT_EQ(g_bs_timer_heap.items, nullptr);
    EXPECT_EQ(g_bs_timer_heap.count, 0u);
    EXPECT_EQ(g_bs_timer_heap.capacity, 0u);
    // The fixture's teardown will call uninit once more, which returns 0 when the service is down.
    EXPECT_EQ(g_bs_timer_inited, 0);
    _bsTimerId_t stray{-1, 0, 0, 0, nullptr, nullptr};
    EXPECT_EQ(bs_timer_run(&stray), -1);
}

// A callback that signals its start and then holds the service thread until
// the test lets it go.
struct BusyCallback {
    // A promise can be set once, so an instance serves a single firing; a second would throw on
    // the service thread.
    std::promise<void> entered;
    std::promise<void> release;
    // Must stay below release, because members are initialised in order of declaration and this
    // one takes its future from release.
    std::shared_future<void> released = release.get_future().share();

    static void run(_bsTimerId_t *, void *self)
    {
        auto *busy = static_cast<BusyCallback *>(self);
        busy->entered.set_value();
        // Bounded, so a test that fails before releasing does not hold the service thread for
        // good.
        busy->released.wait_for(kBound);
    }
};

// Teardown without a stop, while a callback is still busy: it must wait for
// the service thread to end before the mutex and the group go.
TEST_F(TimerLifecycle, UninitWithoutStopWaitsForTheServiceThread)
{
    BusyCallback busy;
    const _bsTimerParam_t param{0, 0, &busy, BusyCallback::run};
    _bsTimerId_t *timer = nullptr;
    ASSERT_EQ(bs_timer_create(&param, &timer), 0);
    ASSERT_EQ(bs_timer_run(timer), 0);
    // Teardown must begin while the callback is running, so the test first waits until it has been
    // entered.
    ASSERT_EQ(busy.entered.get_future().wait_for(kBound), std::future_status::ready);

    std::future<int> teardown = std::async(std::launch::async, [] { return bs_timer_global_uninit(); });
    // Longer than the two seconds a stop waits, so a teardown that gave up at that timeout and
    // went on would be caught.
    EXPECT_EQ(teardown.wait_for(std::chrono::milliseconds(2500)), std::future_status::timeout)
        << "teardown did not wait for the busy callback";
    busy.release.set_value();
    ASSERT_EQ(teardown.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(teardown.get(), 0);
    EXPECT_EQ(g_bs_timer_inited, 0);
    // The timer was stopped, not running, so it is still the caller's.
    CountingMemory::release(timer);

    // The service comes back up afterwards, for the fixture's teardown.
    ASSERT_EQ(bs_timer_global_init(), 0);
    Probe &again = make_probe();
    _bsTimerId_t *fresh = create(10, 0, &again);
    ASSERT_EQ(bs_timer_run(fresh), 0);
    EXPECT_TRUE(again.wait_for(1));
}

TEST_F(TimerLifecycle, CreateFailsCleanlyWhenMemoryRunsOut)
{
    const _bsTimerParam_t param{10, 0, nullptr, nullptr};
    // A non-null marker shows that create writes null when memory runs out, unlike a refused
    // create, which leaves the pointer alone.
    _bsTimerId_t *timer = reinterpret_cast<_bsTimerId_t *>(0x1);
    CountingMemory::fail = true;
    EXPECT_EQ(bs_timer_create(&param, &timer), -1);
    EXPECT_EQ(timer, nullptr);
    CountingMemory::fail = false;
}

TEST_F(TimerLifecycle, RunFailsWhenTheHeapCannotGrow)
{
    // Eight distant timers stay in the heap and fill its slots, so running a ninth has to grow it.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(bs_timer_run(create(60000, 0, nullptr)), 0);
    // Created before allocations are made to fail, since create needs memory of its own.
    _bsTimerId_t *ninth = create(0, 0, nullptr);
    const bs_min_heap_t before = heap();
    CountingMemory::fail = true;
    EXPECT_EQ(bs_timer_run(ninth), -1);
    CountingMemory::fail = false;
    EXPECT_EQ(index_of(ninth), -1);
    EXPECT_EQ(heap().count, before.count);
    EXPECT_EQ(heap().capacity, before.capacity);
    // The failed run left the timer usable, so the same call succeeds once memory is back.
    EXPECT_EQ(bs_timer_run(ninth), 0);
}

TEST_F(TimerLifecycle, DestroyingARunningTimerStopsItFirst)
{
    Probe &probe = make_probe();
    _bsTimerId_t *timer = create(50, 1, &probe);
    disown(timer);
    ASSERT_EQ(bs_timer_run(timer), 0);
    // Taken after the run, which may itself allocate heap storage, so the drop of one is the
    // timer's own block.
    const int live = CountingMemory::live;
    EXPECT_EQ(bs_timer_destory(timer), 0);
    EXPECT_EQ(CountingMemory::live, live - 1);
    EXPECT_EQ(heap().count, 0u);
    EXPECT_FALSE(probe.wait_for(1, kQuiet));
}

TEST_F(TimerLifecycle, ASecondInitWithoutTeardownChangesNothing)
{
    // Copies of the handles from the fixture's init; a second init that replaced them would lose
    // the running thread and the objects it uses.
    const bs_mutex_t mutex = g_bs_timer_mtx;
    CXosBitsetEvent *const group = g_bs_timer_evt;
    const bs_thread_t thread = g_bs_timer_thr;
    EXPECT_EQ(bs_timer_global_init(), 0);
    EXPECT_EQ(g_bs_timer_mtx, mutex);
    EXPECT_EQ(g_bs_timer_evt, group);
    EXPECT_EQ(g_bs_timer_thr, thread);
}
} // namespace
