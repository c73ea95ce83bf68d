// SPDX-License-Identifier: MIT
// The timer service on ARM: run + stop of one timer while 10^4 timers run,
// against libuv's uv_timer_start + uv_timer_stop on a loop holding as many
// (Debian's ARM build of libuv). The timer under test is due well before
// every background timer, so each run puts it at the root of the heap and
// each stop takes it from there (bench/timer_population.h).
#include <vector>

#include "basesvc.h"
#include "figure.h"
#include "timer_background.h"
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
    const bench::service_background background(live_intervals_ms());
    if (!background.up())
        return;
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
}

void count_libuv()
{
    uv_loop_t loop;
    uv_loop_init(&loop);
    bench::uv_background background(loop, live_intervals_ms());
    uv_timer_t timer;
    uv_timer_init(&loop, &timer);
    uv_timer_t *const t = arm_count::opaque(&timer);
    auto start_stop = [t](long) {
        uv_timer_start(t, bench::never_called, bench::kTimerUnderTestMs, 0);
        uv_timer_stop(t);
    };
    arm_count::per_call("libuv uv_timer_start + uv_timer_stop, 10^4 live timers", kIterations, start_stop);
    background.close();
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
