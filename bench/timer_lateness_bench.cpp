// SPDX-License-Identifier: MIT
// Firing lateness and drift of 1, 100 and 10,000 periodic timers of 10 ms to
// 100 ms over 5 s, with this library's service thread, with the floor service
// of the same design (bench/floor/) and with a libuv loop in a thread doing
// the same, all SCHED_RR 80; the library's also in SCHED_OTHER. The library's
// and the floor's timers are all run in one tick, so both get the same first
// deadlines in every repetition. Each records, at every firing, the clock
// against the start of the millisecond the timer was due at; the main thread
// only waits. Beside them, in each class, cyclictest measures how late the
// kernel alone wakes a thread as often as the service thread wakes.
#include <cstdint>
#include <thread>
#include <vector>

#include <uv.h>

#include "basesvc.h"
#include "cyclictest.h"
#include "floor.h"
#include "lateness.h"

namespace
{

// The log of the scenario that runs; one runs at a time. Each timer's user
// data is its index, not a pointer to a record of its own (see FiringLog).
bench::FiringLog *g_log = nullptr;

void *as_user_data(int index)
{
    return reinterpret_cast<void *>(static_cast<uintptr_t>(index));
}

// The one callback of the library and of its floor. Both re-arm a periodic
// timer before its callback, so inside the callback the record's deadline is
// already the next due tick.
template <typename Timer> void fired(Timer *timer, void *data)
{
    const int64_t now_ns = bench::monotonic_ns();
    g_log->record(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)), now_ns,
                  bench::widen_tick_ms(timer->deadline, now_ns / 1000));
}

// Runs every timer of starts in one tick (see start_in_one_tick) under the
// service's lock, and notes how each was started: run(i) runs timer i and
// returns its record, whose deadline the service has then set. The
// deadlines are read under the lock, since the service thread could
// otherwise fire and re-arm a timer before its deadline is read.
template <typename Lock, typename Unlock, typename Run>
void run_in_one_tick(std::vector<bench::PeriodicStart> &starts, bench::LoopClass loop_class, Lock lock, Unlock unlock,
                     Run run)
{
    bench::start_in_one_tick(loop_class, [&](int64_t tick_ms) {
        lock();
        for (size_t i = 0; i < starts.size(); ++i) {
            const int64_t started_us = bench::monotonic_us();
            const auto *timer = run(i);
            starts[i] = bench::PeriodicStart{timer->interval, started_us,
                                             bench::widen_tick_ms(timer->deadline, started_us), tick_ms};
        }
        unlock();
    });
}

void lateness_basesvc(benchmark::State &state, bench::LoopClass loop_class)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        bench::FiringLog log(count);
        std::vector<bench::PeriodicStart> starts(count);
        std::vector<_bsTimerId_t *> timers(count);
        bs_timer_global_init();
        if (!bench::apply_loop_class(g_bs_timer_thr, loop_class)) {
            bs_timer_global_stop();
            bs_timer_global_uninit();
            state.SkipWithError("the process may not use SCHED_RR");
            return;
        }
        for (int i = 0; i < count; ++i) {
            const _bsTimerParam_t param = {bench::periodic_interval_ms(i), 1, as_user_data(i), fired<_bsTimerId_t>};
            bs_timer_create(&param, &timers[i]);
        }
        g_log = &log;
        run_in_one_tick(
            starts, loop_class, [] { bs_mutex_lock(g_bs_timer_mtx); }, [] { bs_mutex_unlock(g_bs_timer_mtx); },
            [&](size_t i) {
                bs_timer_run(timers[i]);
                return timers[i];
            });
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
        g_log = nullptr;
        log.report(state, starts, stopped_us);
    }
    bench::set_ops_per_iteration(state, 1);
}

// The same timers on the floor service (bench/floor/timer_service.cpp), the
// least code of the service's design, in the same class.
void lateness_floor(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        bench::FiringLog log(count);
        std::vector<bench::PeriodicStart> starts(count);
        std::vector<FloorTimer> timers(count);
        for (int i = 0; i < count; ++i)
            timers[i] = FloorTimer{bench::periodic_interval_ms(i), 0, as_user_data(i), fired<FloorTimer>};
        if (floor_timer_service_start() != 0) {
            state.SkipWithError("no floor service thread");
            return;
        }
        if (!bench::apply_loop_class(floor_timer_thread(), bench::LoopClass::round_robin_80)) {
            floor_timer_service_stop();
            state.SkipWithError("the process may not use SCHED_RR");
            return;
        }
        g_log = &log;
        run_in_one_tick(starts, bench::LoopClass::round_robin_80, floor_timer_lock, floor_timer_unlock, [&](size_t i) {
            floor_timer_run(&timers[i]);
            return &timers[i];
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(bench::lateness_run_ms()));
        floor_timer_lock();
        const int64_t stopped_us = bench::monotonic_us();
        floor_timer_clear();
        floor_timer_unlock();
        floor_timer_service_stop();
        g_log = nullptr;
        log.report(state, starts, stopped_us);
    }
    bench::set_ops_per_iteration(state, 1);
}

void lateness_basesvc_rr(benchmark::State &state)
{
    lateness_basesvc(state, bench::LoopClass::round_robin_80);
}

void lateness_basesvc_other(benchmark::State &state)
{
    lateness_basesvc(state, bench::LoopClass::other);
}

struct UvProbe {
    uv_timer_t handle;
    bench::FiringLog *log;
    uint32_t index;
};

// libuv re-arms a repeating timer after its callback, at the loop's cached
// time plus the repeat; that cached time is uv_now, 64-bit milliseconds of
// the same clock.
void uv_fired(uv_timer_t *handle)
{
    UvProbe *probe = reinterpret_cast<UvProbe *>(handle);
    probe->log->record(probe->index, bench::monotonic_ns(),
                       static_cast<int64_t>(uv_now(handle->loop) + uv_timer_get_repeat(handle)));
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
        bench::FiringLog log(count);
        std::vector<UvProbe> probes(count);
        std::vector<bench::PeriodicStart> starts(count);
        uv_loop_t loop;
        uv_loop_init(&loop);
        UvStop stopper{};
        uv_async_init(&loop, &stopper.async, stop_loop);
        std::thread runner([&] {
            (void)bench::apply_loop_class(pthread_self(), bench::LoopClass::round_robin_80);
            uv_update_time(&loop);
            for (int i = 0; i < count; ++i) {
                UvProbe &probe = probes[i];
                probe.log = &log;
                probe.index = static_cast<uint32_t>(i);
                uv_timer_init(&loop, &probe.handle);
                const uint32_t interval = bench::periodic_interval_ms(i);
                bench::PeriodicStart &start = starts[i];
                start.interval_ms = interval;
                start.started_us = bench::monotonic_us();
                start.first_due_ms = static_cast<int64_t>(uv_now(&loop) + interval);
                start.planned_tick_ms = static_cast<int64_t>(uv_now(&loop));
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
        log.report(state, starts, stopper.stopped_us);
    }
    bench::set_ops_per_iteration(state, 1);
}

// The kernel's own lateness over the same run time, in one cyclictest thread
// waking as often as the service thread does for this many timers.
void lateness_cyclictest(benchmark::State &state, bench::LoopClass loop_class)
{
    const int count = static_cast<int>(state.range(0));
    const uint32_t interval_us = bench::service_wake_interval_us(count);
    const uint64_t loops = uint64_t{1000} * static_cast<uint64_t>(bench::lateness_run_ms()) / interval_us;
    for (auto _ : state) {
        bench::KernelLateness lateness;
        std::string error;
        if (!bench::run_cyclictest(loop_class, interval_us, loops, lateness, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.counters["p50_us"] = lateness.p50_us;
        state.counters["p99_us"] = lateness.p99_us;
        state.counters["max_us"] = lateness.max_us;
        state.counters["firings"] = static_cast<double>(lateness.samples);
        state.counters["interval_us"] = interval_us;
    }
    bench::set_ops_per_iteration(state, 1);
}

void lateness_cyclictest_rr(benchmark::State &state)
{
    lateness_cyclictest(state, bench::LoopClass::round_robin_80);
}

void lateness_cyclictest_other(benchmark::State &state)
{
    lateness_cyclictest(state, bench::LoopClass::other);
}

[[maybe_unused]] const bool registered = [] {
    for (auto *scenario :
         {bench::add("timer_lateness", "basesvc", lateness_basesvc_rr),
          bench::add("timer_lateness", "floor", lateness_floor), bench::add("timer_lateness", "libuv", lateness_libuv),
          bench::add("timer_lateness", "cyclictest", lateness_cyclictest_rr),
          bench::add("timer_lateness", "basesvc_other", lateness_basesvc_other),
          bench::add("timer_lateness", "cyclictest_other", lateness_cyclictest_other)})
        scenario->Arg(1)->Arg(100)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
