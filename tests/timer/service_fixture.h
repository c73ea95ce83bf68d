// SPDX-License-Identifier: MIT
#ifndef BASESVC_TESTS_TIMER_SERVICE_FIXTURE_H
#define BASESVC_TESTS_TIMER_SERVICE_FIXTURE_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "basesvc.h"
#include "support/bounds.h"
#include "time/tick_offset.h"
#include "timer/service_thread.h"
#include "timer/timer_memory.h"

namespace bs_test
{

// Counts the blocks the timer service holds and can make its allocations fail.
struct CountingMemory {
    static inline std::atomic<int> live{0};
    static inline std::atomic<bool> fail{false};

    static void *reallocate(void *block, size_t size)
    {
        if (fail)
            return nullptr;
        void *grown = realloc(block, size);
        if (block == nullptr && grown != nullptr)
            ++live;
        return grown;
    }
    static void release(void *block)
    {
        if (block != nullptr)
            --live;
        free(block);
    }
    static void install()
    {
        live = 0;
        fail = false;
        bs_internal::g_timer_memory = {reallocate, release};
    }
    static void restore()
    {
        bs_internal::g_timer_memory = {realloc, free};
    }
};

// What a callback saw when it ran.
struct Firing {
    _bsTimerId_t *timer;
    uint32_t tick;        // bs_get_tick_count() inside the callback
    uint32_t deadline;    // the timer's deadline inside the callback
    int32_t heap_index;   // the timer's slot inside the callback
    uint32_t pass;        // which expiry pass ran it
    Clock::time_point at; // on the steady clock
};

// Collects the firings of every timer that has it as user data; the test
// thread waits on it with a bound.
class Probe
{
public:
    // Runs on the service thread, inside the callback, after the firing is
    // recorded; may stop, run or destroy timers.
    std::function<void(_bsTimerId_t *, size_t firings)> action;

    static void callback(_bsTimerId_t *timer, void *user_data)
    {
        static_cast<Probe *>(user_data)->record(timer);
    }

    bool wait_for(size_t count, Clock::duration bound = kBound)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return firings_.size() >= count; });
    }
    std::vector<Firing> firings()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return firings_;
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return firings_.size();
    }

private:
    void record(_bsTimerId_t *timer)
    {
        const Firing firing{
            timer,       bs_get_tick_count(), timer->deadline, timer->heap_index, bs_internal::timer_pass_count(),
            Clock::now()};
        size_t seen;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            firings_.push_back(firing);
            seen = firings_.size();
        }
        if (action)
            action(timer, seen);
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Firing> firings_;
};

inline long long elapsed_ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// Ticks from a to b, modulo 2^32 as the tick count wraps.
inline int32_t ticks_between(uint32_t a, uint32_t b)
{
    return static_cast<int32_t>(b - a);
}

// A running service for each test. Teardown destroys every timer the test
// created and still owns, tears the service down without a stop (teardown
// ends the thread itself) and checks that no block of the service is left.
// Probes belong to the fixture so they outlive every callback.
class TimerService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CountingMemory::install();
        ASSERT_EQ(bs_timer_global_init(), 0);
        ASSERT_EQ(g_bs_timer_inited, 1);
    }
    void TearDown() override
    {
        for (_bsTimerId_t *timer : owned_)
            bs_timer_destory(timer);
        bs_timer_global_uninit();
        EXPECT_EQ(CountingMemory::live, 0) << "the service leaked blocks";
        CountingMemory::restore();
        bs_internal::set_tick_offset(0);
    }

    // Heap state as the test thread may read it: under the timer mutex,
    // since the service thread writes it.
    static int32_t index_of(const _bsTimerId_t *timer)
    {
        bs_mutex_lock(g_bs_timer_mtx);
        const int32_t index = timer->heap_index;
        bs_mutex_unlock(g_bs_timer_mtx);
        return index;
    }
    static uint32_t deadline_of(const _bsTimerId_t *timer)
    {
        bs_mutex_lock(g_bs_timer_mtx);
        const uint32_t deadline = timer->deadline;
        bs_mutex_unlock(g_bs_timer_mtx);
        return deadline;
    }
    static bs_min_heap_t heap()
    {
        bs_mutex_lock(g_bs_timer_mtx);
        const bs_min_heap_t copy = g_bs_timer_heap;
        bs_mutex_unlock(g_bs_timer_mtx);
        return copy;
    }

    Probe &make_probe()
    {
        return probes_.emplace_back();
    }
    _bsTimerId_t *create(uint32_t interval, int32_t repeat, Probe *probe)
    {
        const _bsTimerParam_t param{interval, repeat, probe, probe != nullptr ? Probe::callback : nullptr};
        _bsTimerId_t *timer = nullptr;
        EXPECT_EQ(bs_timer_create(&param, &timer), 0);
        owned_.push_back(timer);
        return timer;
    }
    // For timers a test destroys itself (or has a callback destroy).
    void disown(_bsTimerId_t *timer)
    {
        owned_.erase(std::find(owned_.begin(), owned_.end(), timer));
    }
    // Runs timers with the timer mutex held throughout, retrying until all of
    // them got the same deadline (the tick may move between two runs).
    void run_with_one_deadline(std::initializer_list<_bsTimerId_t *> timers)
    {
        for (;;) {
            bs_mutex_lock(g_bs_timer_mtx);
            for (_bsTimerId_t *timer : timers)
                bs_timer_run(timer);
            bool same = true;
            for (_bsTimerId_t *timer : timers)
                same = same && timer->deadline == (*timers.begin())->deadline;
            if (same) {
                bs_mutex_unlock(g_bs_timer_mtx);
                return;
            }
            for (_bsTimerId_t *timer : timers)
                bs_timer_stop(timer);
            bs_mutex_unlock(g_bs_timer_mtx);
        }
    }

private:
    std::deque<Probe> probes_;
    std::vector<_bsTimerId_t *> owned_;
};
} // namespace bs_test

#endif
