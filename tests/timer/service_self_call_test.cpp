// SPDX-License-Identifier: MIT
#include <atomic>
#include <chrono>
#include <cstdio>

#include <gtest/gtest.h>

#include "basesvc.h"
#include "support/child_process.h"

// Each case runs in a child process: were a self-call to deadlock the service
// thread, the child is killed at the bound and the case fails.
namespace
{
using bs_test::child_status;
using bs_test::Clock;
using bs_test::eventually;

long long ms_since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

#define CHILD_CHECK(condition, code)                                                                                   \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            fprintf(stderr, "failed: %s\n", #condition);                                                               \
            return code;                                                                                               \
        }                                                                                                              \
    } while (0)

// What the callback saw of its own calls.
struct SelfCalls {
    std::atomic<int> firings{0};
    std::atomic<int> stop_result{99};
    std::atomic<long long> stop_ms{-1};
    std::atomic<int> uninit_result{99};
    std::atomic<long long> uninit_ms{-1};
    bool call_uninit = false;
};

void stopping_callback(_bsTimerId_t *, void *user_data)
{
    SelfCalls &calls = *static_cast<SelfCalls *>(user_data);
    Clock::time_point start = Clock::now();
    calls.stop_result = bs_timer_global_stop();
    calls.stop_ms = ms_since(start);
    if (calls.call_uninit) {
        start = Clock::now();
        calls.uninit_result = bs_timer_global_uninit();
        calls.uninit_ms = ms_since(start);
    }
    ++calls.firings;
}

void counting_callback(_bsTimerId_t *, void *user_data)
{
    ++*static_cast<std::atomic<int> *>(user_data);
}

// A stop from a callback returns at once and takes effect when the callback
// returns: a timer due in the same pass does not fire, the thread ends, and
// the service can be torn down and started again.
int stop_and_uninit_from_a_callback(bool call_uninit)
{
    CHILD_CHECK(bs_timer_global_init() == 0 && g_bs_timer_inited == 1, 10);
    SelfCalls calls;
    calls.call_uninit = call_uninit;
    std::atomic<int> later_firings{0};
    const _bsTimerParam_t stopping_param{0, 0, &calls, stopping_callback};
    const _bsTimerParam_t later_param{0, 0, &later_firings, counting_callback};
    _bsTimerId_t *stopping = nullptr;
    _bsTimerId_t *later = nullptr;
    CHILD_CHECK(bs_timer_create(&stopping_param, &stopping) == 0, 11);
    CHILD_CHECK(bs_timer_create(&later_param, &later) == 0, 12);
    // Both due in one pass, the stopping one first.
    bs_mutex_lock(g_bs_timer_mtx);
    bs_timer_run(stopping);
    bs_timer_run(later);
    bs_mutex_unlock(g_bs_timer_mtx);

    CHILD_CHECK(eventually([&] { return calls.firings == 1; }), 13);
    CHILD_CHECK(calls.stop_result == 0, 14);
    CHILD_CHECK(calls.stop_ms < 1000, 15);
    if (call_uninit) {
        CHILD_CHECK(calls.uninit_result == -1, 16);
        CHILD_CHECK(calls.uninit_ms < 1000, 17);
        CHILD_CHECK(g_bs_timer_inited == 1, 18);
    }
    // The thread has ended: a stop from here is acknowledged at once.
    const Clock::time_point stop_start = Clock::now();
    CHILD_CHECK(bs_timer_global_stop() == 0, 19);
    CHILD_CHECK(ms_since(stop_start) < 1500, 20);
    bs_delay(200);
    CHILD_CHECK(calls.firings == 1, 21);
    CHILD_CHECK(later_firings == 0, 22);
    // The one that fired is out of the heap, so teardown would not free it.
    bs_timer_destory(stopping);

    CHILD_CHECK(bs_timer_global_uninit() == 0 && g_bs_timer_inited == 0, 23);
    CHILD_CHECK(g_bs_timer_heap.count == 0 && g_bs_timer_heap.items == nullptr, 24);

    CHILD_CHECK(bs_timer_global_init() == 0 && g_bs_timer_inited == 1, 25);
    std::atomic<int> again{0};
    const _bsTimerParam_t again_param{5, 0, &again, counting_callback};
    _bsTimerId_t *timer = nullptr;
    CHILD_CHECK(bs_timer_create(&again_param, &timer) == 0, 26);
    CHILD_CHECK(bs_timer_run(timer) == 0, 27);
    CHILD_CHECK(eventually([&] { return again == 1; }), 28);
    bs_timer_destory(timer);
    bs_timer_global_stop();
    CHILD_CHECK(bs_timer_global_uninit() == 0, 29);
    return 0;
}

TEST(TimerSelfCall, StopFromACallbackTakesEffectWhenItReturns)
{
    EXPECT_EQ(child_status([] { return stop_and_uninit_from_a_callback(false); }), 0);
}

TEST(TimerSelfCall, UninitFromACallbackIsRefusedAtOnce)
{
    EXPECT_EQ(child_status([] { return stop_and_uninit_from_a_callback(true); }), 0);
}

// Uninit alone from a callback is refused and leaves the service running.
TEST(TimerSelfCall, UninitAloneFromACallbackLeavesTheServiceRunning)
{
    const int status = child_status([] {
        CHILD_CHECK(bs_timer_global_init() == 0, 30);
        std::atomic<int> result{99};
        std::atomic<int> ticks{0};
        struct Context {
            std::atomic<int> *result;
            std::atomic<int> *ticks;
        } context{&result, &ticks};
        const _bsTimerParam_t param{5, 1, &context, [](_bsTimerId_t *, void *user_data) {
                                        Context &c = *static_cast<Context *>(user_data);
                                        if (++*c.ticks == 1)
                                            *c.result = bs_timer_global_uninit();
                                    }};
        _bsTimerId_t *timer = nullptr;
        CHILD_CHECK(bs_timer_create(&param, &timer) == 0, 31);
        CHILD_CHECK(bs_timer_run(timer) == 0, 32);
        CHILD_CHECK(eventually([&] { return ticks >= 3; }), 33);
        CHILD_CHECK(result == -1, 34);
        bs_timer_stop(timer);
        bs_timer_destory(timer);
        bs_timer_global_stop();
        CHILD_CHECK(bs_timer_global_uninit() == 0, 35);
        return 0;
    });
    EXPECT_EQ(status, 0);
}
} // namespace
