// SPDX-License-Identifier: MIT
// Run + stop of one timer while 100,000 timers run, with this library, libuv
// and libevent (locking on, its loop dispatching in a thread of its own, as
// this library's service thread does).
#include <thread>
#include <vector>

#include <event2/event.h>
#include <event2/thread.h>

#include "basesvc.h"
#include "bench_options.h"
#include "timer_background.h"
#include "timer_population.h"

namespace
{

void run_stop_basesvc(benchmark::State &state)
{
    const bench::service_background background(bench::background_intervals_ms());
    const _bsTimerParam_t param = {bench::kTimerUnderTestMs, 0, nullptr, nullptr};
    _bsTimerId_t *timer = nullptr;
    bs_timer_create(&param, &timer);
    for (auto _ : state) {
        bs_timer_run(timer);
        bs_timer_stop(timer);
    }
    bench::set_ops_per_iteration(state, 1);
    bs_timer_destory(timer);
}

void run_stop_libuv(benchmark::State &state)
{
    uv_loop_t loop;
    uv_loop_init(&loop);
    bench::uv_background background(loop, bench::background_intervals_ms());
    uv_timer_t timer;
    uv_timer_init(&loop, &timer);
    for (auto _ : state) {
        uv_timer_start(&timer, bench::never_called, bench::kTimerUnderTestMs, 0);
        uv_timer_stop(&timer);
    }
    bench::set_ops_per_iteration(state, 1);
    background.close();
    uv_close(reinterpret_cast<uv_handle_t *>(&timer), nullptr);
    uv_run(&loop, UV_RUN_DEFAULT);
    uv_loop_close(&loop);
}

void never_fired(evutil_socket_t, short, void *) {}

void stop_loop(evutil_socket_t, short, void *base)
{
    event_base_loopbreak(static_cast<event_base *>(base));
}

timeval timeval_of_ms(uint32_t ms)
{
    return {static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000) * 1000};
}

void run_stop_libevent(benchmark::State &state)
{
    evthread_use_pthreads();
    event_base *base = event_base_new();
    std::vector<event *> background;
    for (uint32_t ms : bench::background_intervals_ms()) {
        event *ev = evtimer_new(base, never_fired, nullptr);
        const timeval tv = timeval_of_ms(ms);
        evtimer_add(ev, &tv);
        background.push_back(ev);
    }
    // The loop is ended from inside, by an event activated from here: a
    // loopbreak sent before the loop starts would be forgotten when it does.
    event *quit = event_new(base, -1, 0, stop_loop, base);
    std::thread loop([base] { event_base_loop(base, EVLOOP_NO_EXIT_ON_EMPTY); });
    event *ev = evtimer_new(base, never_fired, nullptr);
    const timeval tv = timeval_of_ms(bench::kTimerUnderTestMs);
    for (auto _ : state) {
        evtimer_add(ev, &tv);
        evtimer_del(ev);
    }
    bench::set_ops_per_iteration(state, 1);
    event_active(quit, 0, 0);
    loop.join();
    event_free(quit);
    event_free(ev);
    for (event *e : background)
        event_free(e);
    event_base_free(base);
}

[[maybe_unused]] const bool registered = [] {
    bench::add("timer_run_stop", "basesvc", run_stop_basesvc);
    bench::add("timer_run_stop", "libuv", run_stop_libuv);
    bench::add("timer_run_stop", "libevent", run_stop_libevent);
    return true;
}();

} // namespace
