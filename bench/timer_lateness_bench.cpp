// SPDX-License-Identifier: MIT
// Firing lateness and drift of 1, 100 and 10,000 periodic timers of 10 ms to
// 100 ms over 5 s, with this library's service thread and with a libuv loop in
// a thread doing the same. Each records, at every firing, the clock against
// the start of the millisecond the timer was due at; the main thread only
// waits.
#include <thread>
#include <vector>

#include <uv.h>

#include "basesvc.h"
#include "lateness.h"

namespace
{

struct BasesvcProbe {
    bench::LatenessLog *log;
    bench::PeriodicTrace trace;
};

// The pass re-arms a periodic timer before its callback, so inside the
// callback the record's deadline is already the next due tick.
void basesvc_fired(_bsTimerId_t *timer, void *data)
{
    BasesvcProbe *probe = static_cast<BasesvcProbe *>(data);
    const int64_t now_us = bench::monotonic_us();
    probe->log->record(probe->trace, now_us);
    probe->trace.due_ms = bench::widen_tick_ms(timer->deadline, now_us);
}

void lateness_basesvc(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        bench::LatenessLog log(count);
        std::vector<BasesvcProbe> probes(count, BasesvcProbe{&log, {}});
        std::vector<_bsTimerId_t *> timers(count);
        bs_timer_global_init();
        bs_thread_set_priority(g_bs_timer_thr, 3, nullptr);
        // The records' deadlines are read under the timer mutex: the service
        // thread may fire the first timers before the last ones are running.
        bs_mutex_lock(g_bs_timer_mtx);
        for (int i = 0; i < count; ++i) {
            const _bsTimerParam_t param = {bench::periodic_interval_ms(i), 1, &probes[i], basesvc_fired};
            bs_timer_create(&param, &timers[i]);
            bench::PeriodicTrace &trace = probes[i].trace;
            trace.interval_ms = param.interval;
            trace.started_us = bench::monotonic_us();
            bs_timer_run(timers[i]);
            trace.due_ms = bench::widen_tick_ms(timers[i]->deadline, trace.started_us);
        }
        bs_mutex_unlock(g_bs_timer_mtx);
        std::this_thread::sleep_for(std::chrono::milliseconds(bench::lateness_run_ms()));
        bs_mutex_lock(g_bs_timer_mtx);
        const int64_t stopped_us = bench::monotonic_us();
        for (_bsTimerId_t *timer : timers)
            bs_timer_stop(timer);
        bs_mutex_unlock(g_bs_timer_mtx);
        bs_timer_global_stop();
        for (_bsTimerId_t *timer : timers)
            bs_timer_destory(timer);
        bs_timer_global_uninit();
        std::vector<bench::PeriodicTrace> traces;
        for (const BasesvcProbe &probe : probes)
            traces.push_back(probe.trace);
        log.report(state, traces, stopped_us);
    }
    bench::set_ops_per_iteration(state, 1);
}

struct UvProbe {
    uv_timer_t handle;
    bench::LatenessLog *log;
    bench::PeriodicTrace trace;
};

// libuv re-arms a repeating timer after its callback, at the loop's cached
// time plus the repeat; that cached time is uv_now, 64-bit milliseconds of
// the same clock.
void uv_fired(uv_timer_t *handle)
{
    UvProbe *probe = reinterpret_cast<UvProbe *>(handle);
    probe->log->record(probe->trace, bench::monotonic_us());
    probe->trace.due_ms = static_cast<int64_t>(uv_now(handle->loop) + uv_timer_get_repeat(handle));
}

struct UvStop {
    uv_async_t async;
    int64_t stopped_us;
};

void stop_loop(uv_async_t *async)
{
    reinterpret_cast<UvStop *>(async)->stopped_us = bench::monotonic_us();
    uv_stop(async->loop);
}

void lateness_libuv(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        bench::LatenessLog log(count);
        std::vector<UvProbe> probes(count);
        uv_loop_t loop;
        uv_loop_init(&loop);
        UvStop stopper{};
        uv_async_init(&loop, &stopper.async, stop_loop);
        std::thread runner([&] {
            bench::match_service_thread_priority();
            uv_update_time(&loop);
            for (int i = 0; i < count; ++i) {
                UvProbe &probe = probes[i];
                probe.log = &log;
                uv_timer_init(&loop, &probe.handle);
                const uint32_t interval = bench::periodic_interval_ms(i);
                probe.trace.interval_ms = interval;
                probe.trace.started_us = bench::monotonic_us();
                probe.trace.due_ms = static_cast<int64_t>(uv_now(&loop) + interval);
                uv_timer_start(&probe.handle, uv_fired, interval, interval);
            }
            uv_run(&loop, UV_RUN_DEFAULT);
            for (UvProbe &probe : probes)
                uv_close(reinterpret_cast<uv_handle_t *>(&probe.handle), nullptr);
            uv_close(reinterpret_cast<uv_handle_t *>(&stopper.async), nullptr);
            uv_run(&loop, UV_RUN_DEFAULT);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(bench::lateness_run_ms()));
        uv_async_send(&stopper.async);
        runner.join();
        uv_loop_close(&loop);
        std::vector<bench::PeriodicTrace> traces;
        for (const UvProbe &probe : probes)
            traces.push_back(probe.trace);
        log.report(state, traces, stopper.stopped_us);
    }
    bench::set_ops_per_iteration(state, 1);
}

[[maybe_unused]] const bool registered = [] {
    for (auto *scenario : {bench::add("timer_lateness", "basesvc", lateness_basesvc),
                           bench::add("timer_lateness", "libuv", lateness_libuv)})
        scenario->Arg(1)->Arg(100)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
