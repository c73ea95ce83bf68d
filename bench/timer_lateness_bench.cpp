// Firing lateness of 1,000 periodic timers of 10 ms to 100 ms over 5 s, with
// this library's service thread and with a libuv loop in a thread doing the
// same. Each records, at every firing, the clock against the tick the timer
// was due at; the main thread only waits.
#include <thread>
#include <vector>

#include <uv.h>

#include "basesvc.h"
#include "lateness.h"

namespace
{

struct BasesvcProbe {
    bench::LatenessLog *log;
    uint32_t due_ms;
};

// The pass re-arms a periodic timer before its callback, so inside the
// callback the record's deadline is already the next due tick.
void basesvc_fired(_bsTimerId_t *timer, void *data)
{
    BasesvcProbe *probe = static_cast<BasesvcProbe *>(data);
    probe->log->record(bench::monotonic_us(), probe->due_ms);
    probe->due_ms = timer->deadline;
}

void lateness_basesvc(benchmark::State &state)
{
    for (auto _ : state) {
        bench::LatenessLog log;
        std::vector<BasesvcProbe> probes(bench::kPeriodicTimers, BasesvcProbe{&log, 0});
        std::vector<_bsTimerId_t *> timers(bench::kPeriodicTimers);
        bs_timer_global_init();
        // The records' deadlines are read under the timer mutex: the service
        // thread may fire the first timers before the last ones are running.
        bs_mutex_lock(g_bs_timer_mtx);
        for (int i = 0; i < bench::kPeriodicTimers; ++i) {
            const _bsTimerParam_t param = {bench::periodic_interval_ms(i), 1, &probes[i], basesvc_fired};
            bs_timer_create(&param, &timers[i]);
            bs_timer_run(timers[i]);
            probes[i].due_ms = timers[i]->deadline;
        }
        bs_mutex_unlock(g_bs_timer_mtx);
        std::this_thread::sleep_for(std::chrono::milliseconds(bench::lateness_run_ms()));
        bs_mutex_lock(g_bs_timer_mtx);
        for (_bsTimerId_t *timer : timers)
            bs_timer_stop(timer);
        bs_mutex_unlock(g_bs_timer_mtx);
        bs_timer_global_stop();
        for (_bsTimerId_t *timer : timers)
            bs_timer_destory(timer);
        bs_timer_global_uninit();
        log.report(state);
    }
    bench::set_ops_per_iteration(state, 1);
}

struct UvProbe {
    uv_timer_t handle;
    bench::LatenessLog *log;
    uint64_t due_ms;
};

// libuv re-arms a repeating timer after its callback, at the loop's cached
// time plus the repeat; that cached time is uv_now.
void uv_fired(uv_timer_t *handle)
{
    UvProbe *probe = reinterpret_cast<UvProbe *>(handle);
    probe->log->record(bench::monotonic_us(), probe->due_ms);
    probe->due_ms = uv_now(handle->loop) + uv_timer_get_repeat(handle);
}

void stop_loop(uv_async_t *async)
{
    uv_stop(async->loop);
}

void lateness_libuv(benchmark::State &state)
{
    for (auto _ : state) {
        bench::LatenessLog log;
        std::vector<UvProbe> probes(bench::kPeriodicTimers);
        uv_loop_t loop;
        uv_loop_init(&loop);
        uv_async_t stopper;
        uv_async_init(&loop, &stopper, stop_loop);
        std::thread runner([&] {
            bench::match_service_thread_priority();
            uv_update_time(&loop);
            for (int i = 0; i < bench::kPeriodicTimers; ++i) {
                UvProbe &probe = probes[i];
                probe.log = &log;
                uv_timer_init(&loop, &probe.handle);
                const uint32_t interval = bench::periodic_interval_ms(i);
                probe.due_ms = uv_now(&loop) + interval;
                uv_timer_start(&probe.handle, uv_fired, interval, interval);
            }
            uv_run(&loop, UV_RUN_DEFAULT);
            for (UvProbe &probe : probes)
                uv_close(reinterpret_cast<uv_handle_t *>(&probe.handle), nullptr);
            uv_close(reinterpret_cast<uv_handle_t *>(&stopper), nullptr);
            uv_run(&loop, UV_RUN_DEFAULT);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(bench::lateness_run_ms()));
        uv_async_send(&stopper);
        runner.join();
        uv_loop_close(&loop);
        log.report(state);
    }
    bench::set_ops_per_iteration(state, 1);
}

[[maybe_unused]] const bool registered = [] {
    bench::add("timer_lateness", "basesvc", lateness_basesvc)->Iterations(1)->Unit(benchmark::kMillisecond);
    bench::add("timer_lateness", "libuv", lateness_libuv)->Iterations(1)->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
