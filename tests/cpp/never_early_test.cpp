// SPDX-License-Identifier: MIT
// Nothing in the C++ layer fires or times out before its time as the steady
// clock measures it from the call, wherever in a millisecond tick the call
// falls: each case is started at many offsets into a tick. Only lower bounds
// are checked; lateness is a matter of load.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "basesvc.hpp"
#include "cpp/cpp_test_support.h"

namespace
{
using bs_test::Clock;
using bs_test::kBound;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr int kPhases = 20;

// Spins until the steady clock is `offset` into a millisecond (give or take
// the time one reading takes); bounded, so a preempted spin moves on.
void start_at_offset(nanoseconds offset)
{
    const auto give_up = Clock::now() + milliseconds(20);
    for (;;) {
        const auto now = Clock::now();
        const auto into = now.time_since_epoch() % milliseconds(1);
        if ((into >= offset && into < offset + microseconds(25)) || now > give_up)
            return;
    }
}

nanoseconds phase_offset(int phase)
{
    return std::chrono::duration_cast<nanoseconds>(milliseconds(1)) * phase / kPhases;
}

// The steady-clock times of a timer's first calls.
class CallTimes
{
public:
    explicit CallTimes(std::size_t wanted) : wanted_(wanted) {}
    void operator()()
    {
        const auto now = Clock::now();
        std::lock_guard<std::mutex> lock(mutex_);
        if (times_.size() < wanted_)
            times_.push_back(now);
        changed_.notify_all();
    }
    std::vector<Clock::time_point> wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, kBound, [&] { return times_.size() == wanted_; }));
        return times_;
    }

private:
    std::size_t wanted_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Clock::time_point> times_;
};

struct TimerCase {
    const char *name;
    bs::timer::mode mode;
    Clock::duration interval;
    std::size_t calls;
};

const TimerCase kTimerCases[] = {
    {"once 1 ms", bs::timer::once, milliseconds(1), 1},
    {"once 1.5 ms", bs::timer::once, microseconds(1500), 1},
    {"periodic 2 ms", bs::timer::periodic, milliseconds(2), 3},
    {"fixed rate 2 ms", bs::timer::fixed_rate, milliseconds(2), 3},
    {"fixed rate 0.3 ms", bs::timer::fixed_rate, microseconds(300), 3},
};

struct WaitCase {
    const char *name;
    bool (*times_out)(Clock::duration timeout);
};

bs::event *g_event = nullptr;
bs::event_group *g_group = nullptr;

const WaitCase kWaitCases[] = {
    {"event wait_for", [](Clock::duration timeout) { return !g_event->wait_for(timeout); }},
    {"event wait_until", [](Clock::duration timeout) { return !g_event->wait_until(Clock::now() + timeout); }},
    {"event group wait_all", [](Clock::duration timeout) { return !g_group->wait_all(0x1, timeout); }},
    {"event group wait_any", [](Clock::duration timeout) { return !g_group->wait_any(0x1, timeout, true); }},
};

class CppNeverEarly : public ::testing::Test
{
protected:
    bs::timer_service service_;
};

TEST_F(CppNeverEarly, TimersFireNoEarlierThanTheirIntervals)
{
    for (const TimerCase &c : kTimerCases) {
        for (int phase = 0; phase < kPhases; ++phase) {
            CallTimes times(c.calls);
            bs::timer timer(c.interval, std::ref(times), c.mode);
            start_at_offset(phase_offset(phase));
            const auto start = Clock::now();
            ASSERT_TRUE(timer.start());
            const std::vector<Clock::time_point> calls = times.wait();
            timer.stop();
            for (std::size_t k = 1; k <= calls.size(); ++k) {
                EXPECT_GE(calls[k - 1] - start, c.interval * static_cast<int>(k))
                    << c.name << ", call " << k << ", started " << phase_offset(phase).count() << " ns into a tick";
            }
        }
    }
}

TEST_F(CppNeverEarly, WaitsTimeOutNoEarlierThanTheirTimeouts)
{
    bs::event event;
    bs::event_group group("never_early");
    g_event = &event;
    g_group = &group;
    for (const WaitCase &c : kWaitCases) {
        for (const Clock::duration timeout : {Clock::duration(milliseconds(1)), Clock::duration(microseconds(1500))}) {
            for (int phase = 0; phase < kPhases; ++phase) {
                start_at_offset(phase_offset(phase));
                const auto start = Clock::now();
                EXPECT_TRUE(c.times_out(timeout)) << c.name;
                EXPECT_GE(Clock::now() - start, timeout)
                    << c.name << ", started " << phase_offset(phase).count() << " ns into a tick";
            }
        }
    }
    g_event = nullptr;
    g_group = nullptr;
}
} // namespace
