// SPDX-License-Identifier: MIT
// The timer service on ARM: run + stop of one timer while 10^4 timers run,
// against libuv's uv_timer_start + uv_timer_stop on a loop holding as many
// (Debian's ARM build of libuv). The timer under test is due well before
// every background timer, so each run puts it at the root of the heap and
// each stop takes it from there (bench/timer_population.h).
#include <vector>

#include <uv.h>

#include "basesvc.h"
#include "figure.h"
#include "timer_population.h"

namespace
{

constexpr size_t kLiveTimers = 10000;
constexpr long kIterations = 1000;

std::vector<uint32_t> live_intervals_ms()
{
    std::vector<uint32_t> intervals = bench::background_intervals_ms();
    intervals.resize(kLiveTimers);
    return intervals;
}

void count_service()
{
    if (bs_timer_global_init() != 0)
        return;
    std::vector<_bsTimerId_t *> background;
    for (uint32_t ms : live_intervals_ms()) {
        const _bsTimerParam_t param = {ms, 0, nullptr, nullptr};
        _bsTimerId_t *timer = nullptr;
        if (bs_timer_create(&param, &timer) == 0 && bs_timer_run(timer) == 0)
            background.push_back(timer);
    }
    const _bsTimerParam_t param = {bench::kTimerUnderTestMs, 0, nullptr, nullptr};
    _bsTimerId_t *timer = nullptr;
    if (bs_timer_create(&param, &timer) == 0) {
        _bsTimerId_t *const t = arm_count::opaque(timer);
        auto run_stop = [t](long) {
            bs_timer_run(t);
            bs_timer_stop(t);
        };
        arm_count::per_call("timer run + stop, 10^4 live timers", kIterations, run_stop);
        bs_timer_destory(timer);
    }
    for (_bsTimerId_t *t : background) {
        bs_timer_stop(t);
        bs_timer_destory(t);
    }
    bs_timer_global_stop();
    bs_timer_global_uninit();
}

void never_called(uv_timer_t *) {}

// libuv timers belong to the loop's thread: started and stopped there.
void count_libuv()
{
    uv_loop_t loop;
    uv_loop_init(&loop);
    const std::vector<uint32_t> intervals = live_intervals_ms();
    std::vector<uv_timer_t> background(intervals.size());
    for (size_t i = 0; i < intervals.size(); ++i) {
        uv_timer_init(&loop, &background[i]);
        uv_timer_start(&background[i], never_called, intervals[i], 0);
    }
    uv_timer_t timer;
    uv_timer_init(&loop, &timer);
    uv_timer_t *const t = arm_count::opaque(&timer);
    auto start_stop = [t](long) {
        uv_timer_start(t, never_called, bench::kTimerUnderTestMs, 0);
        uv_timer_stop(t);
    };
    arm_count::per_call("libuv uv_timer_start + uv_timer_stop, 10^4 live timers", kIterations, start_stop);
    for (uv_timer_t &b : background)
        uv_close(reinterpret_cast<uv_handle_t *>(&b), nullptr);
    uv_close(reinterpret_cast<uv_handle_t *>(&timer), nullptr);
    uv_run(&loop, UV_RUN_DEFAULT);
    uv_loop_close(&loop);
}

} // namespace

int main()
{
    count_service();
    count_libuv();
    return 0;
}
