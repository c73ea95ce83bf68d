// SPDX-License-Identifier: MIT
// bs::timer_service and bs::timer: construction errors, the three modes,
// callables of every kind, and the lifetime rules: stop and destruction wait
// for a running callback, and a timer may be destroyed from its own callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <system_error>
#include <vector>

#include "basesvc.hpp"
#include "cpp/cpp_test_support.h"

namespace
{
using bs_test::BoundedThread;
using bs_test::Clock;
using bs_test::kBound;
using bs_test::kQuiet;
using std::chrono::milliseconds;

// Counts calls and lets the test thread wait for a number of them.
class Calls
{
public:
    void operator()()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++count_;
        }
        changed_.notify_all();
    }
    bool wait_for(int count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kBound, [&] { return count_ >= count; });
    }
    int count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

// Sets an event when the callable that holds it is destroyed.
struct DestructionSignal {
    explicit DestructionSignal(bs::event &destroyed) : destroyed(&destroyed) {}
    DestructionSignal(DestructionSignal &&other) noexcept : destroyed(std::exchange(other.destroyed, nullptr)) {}
    ~DestructionSignal()
    {
        if (destroyed != nullptr)
            destroyed->set();
    }
    bs::event *destroyed;
};

// The cause that the non-throwing form of a constructor leaves.
std::error_code code_of(const std::function<void(std::error_code &)> &construct)
{
    std::error_code error = std::make_error_code(std::errc::interrupted);
    construct(error);
    return error;
}

TEST(CppTimerService, OwnsTheServiceAndMoves)
{
    EXPECT_EQ(g_bs_timer_inited, 0);
    {
        std::optional<bs::timer_service> first(std::in_place);
        EXPECT_EQ(g_bs_timer_inited, 1);
        EXPECT_EQ(code_of([](std::error_code &error) { bs::timer_service second(error); }),
                  std::errc::device_or_resource_busy);
        EXPECT_EQ(g_bs_timer_inited, 1) << "the failed second owner must not tear the service down";
        bs::timer_service moved(std::move(*first));
        first.reset();
        EXPECT_EQ(g_bs_timer_inited, 1) << "a moved-from owner owns nothing";
        moved.stop();
        moved.stop();
        EXPECT_EQ(g_bs_timer_inited, 1);
    }
    EXPECT_EQ(g_bs_timer_inited, 0);
}

TEST(CppTimerService, ATimerNeedsARunningService)
{
    EXPECT_EQ(code_of([](std::error_code &error) {
                  bs::timer t(
                      milliseconds(10), [] {}, error);
              }),
              std::errc::no_such_device);
    bs::timer empty;
    EXPECT_FALSE(empty.start());
    EXPECT_FALSE(empty.running());
    empty.stop();
    EXPECT_EQ(empty.interval(), milliseconds(0));
}

class CppTimer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        service_.emplace();
    }
    void TearDown() override
    {
        service_.reset();
    }
    std::optional<bs::timer_service> service_;
};

TEST_F(CppTimer, RejectsIntervalsOutOfRange)
{
    using bs::timer;
    using std::chrono::duration;
    const std::function<void(std::error_code &)> bad[] = {
        [](std::error_code &e) {
            timer t(
                milliseconds(-1), [] {}, e);
        },
        [](std::error_code &e) {
            timer t(
                milliseconds(0x7FFFFFFF), [] {}, e);
        },
        [](std::error_code &e) {
            timer t(
                milliseconds(0x80000000LL), [] {}, e);
        },
        [](std::error_code &e) {
            timer t(
                std::chrono::hours(1000), [] {}, e);
        },
        [](std::error_code &e) {
            timer t(
                duration<double>(1e300), [] {}, e);
        },
        [](std::error_code &e) {
            timer t(
                duration<double>(std::numeric_limits<double>::quiet_NaN()), [] {}, e);
        },
        [](std::error_code &e) {
            timer t(
                duration<double>(std::numeric_limits<double>::infinity()), [] {}, e);
        },
        [](std::error_code &e) {
            timer t(
                duration<double>(-std::numeric_limits<double>::infinity()), [] {}, e);
        },
        [](std::error_code &e) {
            timer t(
                milliseconds(0), [] {}, timer::periodic, e);
        },
        [](std::error_code &e) {
            timer t(
                std::chrono::nanoseconds(0), [] {}, timer::fixed_rate, e);
        },
    };
    for (std::size_t i = 0; i < std::size(bad); ++i)
        EXPECT_EQ(code_of(bad[i]), std::errc::invalid_argument) << "case " << i;

    EXPECT_EQ(timer(milliseconds(0), [] {}).interval(), milliseconds(0));
    EXPECT_EQ(timer(milliseconds(0x7FFFFFFE), [] {}).interval(), milliseconds(0x7FFFFFFE));
    EXPECT_EQ(timer(
                  std::chrono::microseconds(200), [] {}, timer::periodic)
                  .interval(),
              milliseconds(1));
    EXPECT_EQ(timer(std::chrono::duration<double, std::milli>(2.5), [] {}).interval(), milliseconds(3));
}

TEST_F(CppTimer, OnceFiresOnceAndNotBeforeItsInterval)
{
    Calls calls;
    Clock::time_point fired;
    bs::timer timer(milliseconds(40), [&] {
        fired = Clock::now();
        calls();
    });
    EXPECT_FALSE(timer.running());
    const auto start = Clock::now();
    ASSERT_TRUE(timer.start());
    EXPECT_TRUE(timer.running());
    ASSERT_TRUE(calls.wait_for(1));
    EXPECT_GE(fired - start, milliseconds(40));
    EXPECT_FALSE(timer.running());
    std::this_thread::sleep_for(kQuiet);
    EXPECT_EQ(calls.count(), 1);
    ASSERT_TRUE(timer.start()) << "a fired timer runs again";
    EXPECT_TRUE(calls.wait_for(2));
}

TEST_F(CppTimer, PeriodicRepeatsUntilStopped)
{
    Calls calls;
    bs::timer timer(milliseconds(5), std::ref(calls), bs::timer::periodic);
    ASSERT_TRUE(timer.start());
    ASSERT_TRUE(calls.wait_for(5));
    EXPECT_TRUE(timer.running());
    timer.stop();
    EXPECT_FALSE(timer.running());
    const int stopped_at = calls.count();
    std::this_thread::sleep_for(kQuiet);
    EXPECT_EQ(calls.count(), stopped_at) << "no call after stop() returned";
}

// A plain function reaches the test's event through this.
bs::event *g_plain_function_done = nullptr;

TEST_F(CppTimer, TakesCallablesOfEveryKind)
{
    struct Functor {
        bs::event *done;
        void operator()() const
        {
            done->set();
        }
    };
    bs::event move_only_done;
    bs::event functor_done;
    bs::event function_done;
    bs::event plain_done;
    g_plain_function_done = &plain_done;
    auto token = std::make_unique<int>(7);
    std::vector<bs::timer> timers;
    timers.emplace_back(milliseconds(1), [&move_only_done, token = std::move(token)] {
        if (*token == 7)
            move_only_done.set();
    });
    timers.emplace_back(milliseconds(1), Functor{&functor_done});
    timers.emplace_back(milliseconds(1), std::function<void()>([&] { function_done.set(); }));
    void (*plain)() = [] { g_plain_function_done->set(); };
    timers.emplace_back(milliseconds(1), plain);
    for (bs::timer &timer : timers)
        ASSERT_TRUE(timer.start());
    EXPECT_TRUE(move_only_done.wait_for(kBound));
    EXPECT_TRUE(functor_done.wait_for(kBound));
    EXPECT_TRUE(function_done.wait_for(kBound));
    EXPECT_TRUE(plain_done.wait_for(kBound));
    timers.clear();
    g_plain_function_done = nullptr;
}

TEST_F(CppTimer, StartRestartsARunningTimer)
{
    Calls calls;
    bs::timer timer(milliseconds(1000), std::ref(calls));
    const auto first_start = Clock::now();
    ASSERT_TRUE(timer.start());
    // Each restart pushes the call out; only one call is made. The library
    // reads its clock inside start(), so the interval counts from no earlier
    // than the moment before the last call.
    auto last_start = first_start;
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(milliseconds(20));
        last_start = Clock::now();
        ASSERT_TRUE(timer.start());
    }
    ASSERT_TRUE(calls.wait_for(1));
    const auto fired = Clock::now();
    EXPECT_GE(fired - last_start, milliseconds(1000));
    EXPECT_GE(fired - first_start, milliseconds(1000 + 60));
    std::this_thread::sleep_for(kQuiet);
    EXPECT_EQ(calls.count(), 1);
}

// Each timer makes exactly three calls: a once timer restarts itself from
// its first two, a repeating one stops itself in its third.
TEST_F(CppTimer, ACallbackMayStopAndRestartItsOwnTimer)
{
    for (const auto mode : {bs::timer::once, bs::timer::periodic, bs::timer::fixed_rate}) {
        Calls calls;
        bs::timer timer;
        timer = bs::timer(
            milliseconds(2),
            [&] {
                calls();
                const bool last = calls.count() == 3;
                if (mode == bs::timer::once && !last) {
                    EXPECT_TRUE(timer.start());
                }
                if (mode != bs::timer::once && last)
                    timer.stop();
            },
            mode);
        ASSERT_TRUE(timer.start());
        ASSERT_TRUE(calls.wait_for(3));
        std::this_thread::sleep_for(milliseconds(100));
        EXPECT_EQ(calls.count(), 3) << "mode " << static_cast<int>(mode);
        EXPECT_FALSE(timer.running());
    }
}

// The callback destroys the timer that runs it, then still uses what its
// callable holds: the callable must outlive the call (the sanitizers see a
// use after free otherwise) and be destroyed right after it.
TEST_F(CppTimer, ATimerMayBeDestroyedFromItsOwnCallback)
{
    for (const auto mode : {bs::timer::once, bs::timer::periodic, bs::timer::fixed_rate}) {
        bs::event destroyed;
        bs::event returned;
        std::optional<bs::timer> timer;
        std::atomic<int> calls{0};
        timer.emplace(
            milliseconds(2),
            [&, signal = DestructionSignal(destroyed), payload = std::vector<int>(64, 5)] {
                ++calls;
                timer.reset();
                EXPECT_FALSE(destroyed.try_wait()) << "the callable went while it ran";
                EXPECT_EQ(payload.at(63), 5);
                (void)signal;
                returned.set();
            },
            mode);
        ASSERT_TRUE(timer->start());
        ASSERT_TRUE(returned.wait_for(kBound));
        EXPECT_TRUE(destroyed.wait_for(kBound)) << "the callable is destroyed after its call";
        std::this_thread::sleep_for(milliseconds(30));
        EXPECT_EQ(calls, 1);
    }
}

TEST_F(CppTimer, ACallbackMayDestroyAnotherTimer)
{
    bs::event other_destroyed;
    std::atomic<bool> other_called{false};
    std::optional<bs::timer> other(std::in_place, milliseconds(50),
                                   [&, signal = DestructionSignal(other_destroyed)] { other_called = true; });
    bs::event done;
    bs::timer killer(milliseconds(1), [&] {
        other.reset();
        done.set();
    });
    ASSERT_TRUE(other->start());
    ASSERT_TRUE(killer.start());
    ASSERT_TRUE(done.wait_for(kBound));
    EXPECT_TRUE(other_destroyed.try_wait()) << "another timer's callable goes at once";
    std::this_thread::sleep_for(kQuiet);
    EXPECT_FALSE(other_called);
}

// A callback is held inside its run until released; another thread stops or
// destroys the timer meanwhile. The callback, once released, still uses its
// callable and checks that the other thread has not returned yet.
class HeldCallback
{
public:
    std::function<void()> callable()
    {
        return [this, payload = std::make_shared<std::vector<int>>(64, 9)] {
            entered_.set();
            EXPECT_TRUE(released_.wait_any(kReleased, kBound));
            EXPECT_EQ(payload->at(63), 9);
            EXPECT_FALSE(other_returned_) << "stop or destruction returned while the callback ran";
        };
    }
    bool wait_entered()
    {
        return entered_.wait_for(kBound);
    }
    // Runs action on another thread while the callback is held, then
    // releases the callback and waits for the action to return.
    void while_held(const std::function<void()> &action)
    {
        bs::event about_to_act;
        BoundedThread other([&] {
            about_to_act.set();
            action();
            other_returned_ = true;
        });
        ASSERT_TRUE(about_to_act.wait_for(kBound));
        // Only widens the window in which the action would return too early;
        // the assertions hold whatever the timing.
        std::this_thread::sleep_for(milliseconds(50));
        EXPECT_FALSE(other_returned_);
        released_.set(kReleased);
        other.join();
    }

private:
    // A repeating timer may run again before the other thread gets in, so
    // the release stays set.
    static constexpr unsigned int kReleased = 0x1;
    bs::event entered_;
    bs::event_group released_{"released"};
    std::atomic<bool> other_returned_{false};
};

TEST_F(CppTimer, DestructionWaitsForARunningCallback)
{
    for (const auto mode : {bs::timer::once, bs::timer::periodic, bs::timer::fixed_rate}) {
        HeldCallback held;
        auto timer = std::make_unique<bs::timer>(milliseconds(1), held.callable(), mode);
        ASSERT_TRUE(timer->start());
        ASSERT_TRUE(held.wait_entered());
        held.while_held([&] { timer.reset(); });
    }
}

TEST_F(CppTimer, StopWaitsForARunningCallback)
{
    HeldCallback held;
    bs::timer timer(milliseconds(1), held.callable(), bs::timer::fixed_rate);
    ASSERT_TRUE(timer.start());
    ASSERT_TRUE(held.wait_entered());
    held.while_held([&] { timer.stop(); });
    EXPECT_FALSE(timer.running());
}

TEST_F(CppTimer, MovingKeepsARunningTimerRunning)
{
    Calls calls;
    bs::timer first(milliseconds(3), std::ref(calls), bs::timer::periodic);
    ASSERT_TRUE(first.start());
    bs::timer second(std::move(first));
    EXPECT_FALSE(first.running());
    EXPECT_FALSE(first.start()) << "a moved-from timer is empty";
    EXPECT_TRUE(second.running());
    ASSERT_TRUE(calls.wait_for(3));

    Calls replaced_calls;
    bs::timer replaced(milliseconds(3), std::ref(replaced_calls), bs::timer::periodic);
    ASSERT_TRUE(replaced.start());
    ASSERT_TRUE(replaced_calls.wait_for(1));
    replaced = std::move(second);
    const int replaced_stopped_at = replaced_calls.count();
    const int moved_at = calls.count();
    ASSERT_TRUE(calls.wait_for(moved_at + 3)) << "the moved timer goes on";
    EXPECT_EQ(replaced_calls.count(), replaced_stopped_at) << "the overwritten timer stopped";
}

TEST_F(CppTimer, ARunningTimerOutlivingItsServiceIsHarmless)
{
    Calls calls;
    bs::timer timer(milliseconds(100000), std::ref(calls));
    ASSERT_TRUE(timer.start());
    service_.reset();
    EXPECT_FALSE(timer.running());
    EXPECT_FALSE(timer.start());
    timer.stop();
    EXPECT_EQ(calls.count(), 0);
}

// One call of a fixed-rate run: the ticks at which it began and returned,
// counted from just before the start.
struct FixedRateCall {
    uint32_t began;
    uint32_t returned;
};

// Runs a fixed-rate timer until it has made `calls` calls, doing work(n) in
// the n-th, and returns when each call began and returned. The n-th call is
// due n intervals after the start and never begins before that tick.
std::vector<FixedRateCall> run_fixed_rate(uint32_t interval_ms, size_t calls, const std::function<void(size_t)> &work)
{
    std::mutex mutex;
    std::vector<FixedRateCall> made;
    bs::event done;
    bs::timer timer(
        milliseconds(interval_ms),
        [&] {
            const uint32_t began = bs_get_tick_count();
            size_t count;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // The timer keeps running until stop() below: a call that
                // falls between the last counted one and the stop is not
                // part of the run.
                if (made.size() == calls)
                    return;
                made.push_back({began, began});
                count = made.size();
            }
            work(count);
            std::lock_guard<std::mutex> lock(mutex);
            made[count - 1].returned = bs_get_tick_count();
            if (count == calls)
                done.set();
        },
        bs::timer::fixed_rate);
    const uint32_t start = bs_get_tick_count();
    EXPECT_TRUE(timer.start());
    EXPECT_TRUE(done.wait_for(kBound));
    timer.stop();
    std::lock_guard<std::mutex> lock(mutex);
    for (size_t n = 1; n <= made.size(); ++n) {
        made[n - 1].began -= start;
        made[n - 1].returned -= start;
        EXPECT_GE(made[n - 1].began, n * interval_ms) << "call " << n << " came early";
    }
    return made;
}

// How long the service held each call back after it could first run: after
// its due tick and after the call before it returned. A loaded machine adds
// its wake-up latency, now and then a long one, but a fixed-rate timer never
// adds more: an overdue call follows the one before at once. A timer that
// counted each span from a call (the fault fixed rate exists to avoid) holds
// every call back by up to an interval once it has fallen behind.
std::vector<uint32_t> held_back(const std::vector<FixedRateCall> &made, uint32_t interval_ms)
{
    std::vector<uint32_t> held;
    for (size_t n = 1; n <= made.size(); ++n) {
        const uint32_t due = static_cast<uint32_t>(n) * interval_ms;
        const uint32_t ready = n == 1 ? due : std::max(due, made[n - 2].returned);
        held.push_back(made[n - 1].began - ready);
    }
    return held;
}

uint32_t median(std::vector<uint32_t> values)
{
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// A thread of the test's own that wakes on the timer's grid meanwhile, as a
// prompt fixed-rate timer would, and records how late it woke each time:
// what scheduling alone cost a thread waking then.
class WakeUpProbe
{
public:
    WakeUpProbe(uint32_t interval_ms, size_t spans)
        : thread_([this, interval_ms, spans] {
              const Clock::time_point start = Clock::now();
              for (size_t n = 1; n <= spans; ++n) {
                  const Clock::time_point due = start + milliseconds(n * interval_ms);
                  std::this_thread::sleep_until(due);
                  late_ms_.push_back(
                      static_cast<uint32_t>(std::chrono::round<milliseconds>(Clock::now() - due).count()));
              }
          })
    {
    }
    std::vector<uint32_t> late_ms()
    {
        thread_.join();
        return late_ms_;
    }

private:
    std::vector<uint32_t> late_ms_;
    BoundedThread thread_;
};

// How much longer than work_ms the calls took in all: time the machine took
// from the callbacks themselves, which no timer can make up.
uint32_t overran(const std::vector<FixedRateCall> &made, uint32_t work_ms)
{
    uint32_t in_all = 0;
    for (const FixedRateCall &call : made)
        in_all += std::max(call.returned - call.began, work_ms) - work_ms;
    return in_all;
}

// A second's worth of calls comes within the second, also when every call
// takes a good part of the interval: call 101 is due 1010 ms after the start
// (one tick more for the first span), and a service held up on a loaded
// machine catches up at once, so only the margin below separates it from
// that. A timer that re-armed from each call would need 101 x (10 + work) ms
// and hold each call back by an interval more than the machine held up the
// probe waking beside it; a busy machine cannot make that up. Where the
// probe or the callbacks were starved, how late the last call came says
// nothing about the timer and is not judged.
void expect_a_second_of_calls(uint32_t work_ms)
{
    constexpr uint32_t kIntervalMs = 10;
    constexpr size_t kCalls = 101;
    constexpr uint32_t kCatchUpMarginMs = 100;
    constexpr uint32_t kStarvedMs = kCatchUpMarginMs / 2;
    WakeUpProbe probe(kIntervalMs, kCalls);
    const std::vector<FixedRateCall> made = run_fixed_rate(kIntervalMs, kCalls, [&](size_t) {
        if (work_ms != 0)
            bs_delay(work_ms);
    });
    const std::vector<uint32_t> probe_late = probe.late_ms();
    ASSERT_EQ(made.size(), kCalls);
    const uint32_t last = made.back().began;
    const uint32_t typical_hold = median(held_back(made, kIntervalMs));
    const uint32_t typical_probe_late = median(probe_late);
    const uint32_t probe_late_in_all = std::accumulate(probe_late.begin(), probe_late.end(), 0u);
    const uint32_t work_overran = overran(made, work_ms);
    std::printf("fixed rate, %u ms of work per call: call 101 at %u ms, each held back %u ms typically, "
                "the work overran by %u ms in all; a thread waking beside it was %u ms late typically, %u ms in all\n",
                work_ms, last, typical_hold, work_overran, typical_probe_late, probe_late_in_all);
    EXPECT_LT(typical_hold, typical_probe_late + kIntervalMs / 2) << "the calls drift";
    if (probe_late_in_all > kStarvedMs || work_overran > kStarvedMs)
        std::printf("starved machine: when call 101 came is not judged\n");
    else
        EXPECT_LE(last, 1011 + kCatchUpMarginMs);
}

TEST_F(CppTimer, FixedRateKeepsItsCountOverASecond)
{
    expect_a_second_of_calls(0);
}

TEST_F(CppTimer, FixedRateDoesNotDriftWithSlowCallbacks)
{
    expect_a_second_of_calls(4);
}

// A stall longer than several intervals is caught up: the overdue calls come
// back to back and the calls after them are on the grid again.
TEST_F(CppTimer, FixedRateCatchesUpAfterAStall)
{
    const std::vector<FixedRateCall> made = run_fixed_rate(5, 30, [](size_t n) {
        if (n == 2)
            bs_delay(60);
    });
    ASSERT_EQ(made.size(), 30u);
    // Calls 3 to 14 were due during the 60 ms stall and follow at once.
    EXPECT_LE(made[13].began - made[2].began, 30u);
}
} // namespace
