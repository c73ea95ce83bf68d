// SPDX-License-Identifier: MIT
// Timers created, started, restarted, moved, stopped and destroyed at random
// from several threads while their callbacks run, and timers that destroy
// themselves from their own callbacks. The sanitizers see any callable used
// after it was freed; the count of live callables shows that none leaks and
// none is destroyed twice.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "basesvc.hpp"
#include "cpp/cpp_test_support.h"
#include "support/stress.h"

namespace
{
using std::chrono::milliseconds;

std::atomic<long> g_live_callables{0};
std::atomic<long> g_calls{0};

// A callable that owns heap memory it reads on every call and counts its
// own copies.
class Probe
{
public:
    Probe() : payload_(std::make_unique<int>(42))
    {
        ++g_live_callables;
    }
    Probe(Probe &&other) noexcept : payload_(std::move(other.payload_))
    {
        ++g_live_callables;
    }
    Probe(const Probe &) = delete;
    ~Probe()
    {
        --g_live_callables;
    }
    void touch() const
    {
        EXPECT_EQ(*payload_, 42);
        ++g_calls;
    }

private:
    std::unique_ptr<int> payload_;
};

bs::timer::mode random_mode(std::mt19937 &random)
{
    constexpr bs::timer::mode modes[] = {bs::timer::once, bs::timer::periodic, bs::timer::fixed_rate};
    return modes[random() % 3];
}

milliseconds random_interval(std::mt19937 &random, bs::timer::mode mode)
{
    return milliseconds((mode == bs::timer::once ? 0 : 1) + random() % 3);
}

// A timer that destroys itself, and the holder it lives in, after a few
// calls; nobody else keeps it.
void start_self_destroying(std::mt19937 &random)
{
    const bs::timer::mode mode = random_mode(random);
    const int calls_before_end = 1 + static_cast<int>(random() % 3);
    auto *holder = new std::optional<bs::timer>;
    holder->emplace(
        random_interval(random, mode),
        [holder, mode, calls_before_end, calls = 0, probe = Probe()]() mutable {
            probe.touch();
            if (++calls >= calls_before_end || mode == bs::timer::once) {
                holder->reset();
                probe.touch();
                delete holder;
            }
        },
        mode);
    ASSERT_TRUE((*holder)->start());
}

// One round on a timer this thread owns, ending with its destruction in one
// of several ways.
void churn_owned(std::mt19937 &random)
{
    const bs::timer::mode mode = random_mode(random);
    std::optional<bs::timer> timer(
        std::in_place, random_interval(random, mode), [probe = Probe()] { probe.touch(); }, mode);
    ASSERT_TRUE(timer->start());
    for (unsigned restarts = random() % 3; restarts > 0; --restarts) {
        std::this_thread::yield();
        ASSERT_TRUE(timer->start());
    }
    switch (random() % 4) {
    case 0:
        timer.reset();
        break;
    case 1:
        std::this_thread::sleep_for(milliseconds(random() % 3));
        timer->stop();
        timer.reset();
        break;
    case 2: {
        bs::timer moved(std::move(*timer));
        timer.reset();
        std::this_thread::sleep_for(milliseconds(random() % 3));
        break;
    }
    default: {
        bs::timer replaced(
            milliseconds(1), [probe = Probe()] { probe.touch(); }, bs::timer::periodic);
        ASSERT_TRUE(replaced.start());
        std::this_thread::sleep_for(milliseconds(random() % 3));
        replaced = std::move(*timer);
        break;
    }
    }
}

TEST(CppTimerLifetimeStress, RandomLifetimesNeverLoseOrReuseACallable)
{
    const bs_test::Watchdog watchdog("timer lifetime stress");
    std::atomic<long> rounds{0};
    {
        bs::timer_service service;
        const auto until = bs_test::Clock::now() + bs_test::stress_duration();
        {
            std::vector<std::unique_ptr<std::thread>> threads;
            for (unsigned seed = 1; seed <= 4; ++seed) {
                threads.push_back(std::make_unique<std::thread>([&, seed] {
                    std::mt19937 random(seed);
                    while (bs_test::Clock::now() < until) {
                        if (random() % 2 == 0)
                            start_self_destroying(random);
                        else
                            churn_owned(random);
                        ++rounds;
                    }
                }));
            }
            for (auto &thread : threads)
                thread->join();
        }
        // The self-destroying timers end within a few milliseconds.
        const auto give_up = bs_test::Clock::now() + bs_test::kBound;
        while (g_live_callables != 0 && bs_test::Clock::now() < give_up)
            std::this_thread::sleep_for(milliseconds(1));
    }
    EXPECT_EQ(g_live_callables, 0);
    EXPECT_GT(g_calls, 0);
    bs_test::report_operations("timer lifetimes",
                               std::to_string(rounds) + " rounds, " + std::to_string(g_calls) + " calls");
}
} // namespace
