// SPDX-License-Identifier: MIT
// What one firing costs an expiry pass: 10,000 periodic timers of the
// lateness schedule, and a pass at the start of every millisecond for 2 s,
// as the service thread runs them, with a callback that reads the clock as
// the lateness probes do. Only the passes are timed: the service thread is
// stopped first and the scenario runs them itself, so that (under callgrind,
// --toggle-collect='bs_timer_on_timeout*') only their instructions count.
#include <algorithm>
#include <ctime>
#include <pthread.h>
#include <vector>

#include "basesvc.h"
#include "lateness.h"

namespace
{
constexpr int kTimers = 10000;
constexpr int kPasses = 2000;
// Passes of at least this many firings, where the time per firing shows.
constexpr uint64_t kLargePass = 200;

struct PassProbe {
    uint64_t firings = 0;
    int64_t fired_ns = 0;
};

void pass_fired(_bsTimerId_t *timer, void *data)
{
    (void)timer;
    PassProbe *probe = static_cast<PassProbe *>(data);
    probe->fired_ns = bench::monotonic_ns();
    ++probe->firings;
}

// How the thread waits for the next millisecond between passes: asleep, as
// the service thread does, or spinning on the clock. Spinning keeps the CPU
// and its caches for the passes, so the gap between the two shows how much of
// a firing's cost is the records and arrays fetched again after a sleep.
enum class PassWait { sleep, spin };

void wait_for_next_millisecond(PassWait wait)
{
    const int64_t next_ms = bench::monotonic_ns() / 1000000 + 1;
    if (wait == PassWait::spin) {
        while (bench::monotonic_ns() < next_ms * 1000000) {
        }
        return;
    }
    const timespec at = {static_cast<time_t>(next_ms / 1000), static_cast<long>(next_ms % 1000 * 1000000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
}

void pass_basesvc(benchmark::State &state, PassWait wait)
{
    // The passes run where the service thread runs them, so that a busy
    // machine does not preempt them: SCHED_RR 80 when the process may.
    sched_param previous_param = {};
    int previous_policy = SCHED_OTHER;
    pthread_getschedparam(pthread_self(), &previous_policy, &previous_param);
    (void)bench::apply_loop_class(pthread_self(), bench::LoopClass::round_robin_80);
    bs_timer_global_init();
    bs_timer_global_stop();
    PassProbe probe;
    std::vector<_bsTimerId_t *> timers(kTimers);
    for (int i = 0; i < kTimers; ++i) {
        const _bsTimerParam_t param = {bench::periodic_interval_ms(i), 1, &probe, pass_fired};
        bs_timer_create(&param, &timers[i]);
        bs_timer_run(timers[i]);
    }
    for (auto _ : state) {
        probe.firings = 0;
        int64_t passes_ns = 0;
        std::vector<double> per_firing_ns;
        for (int pass = 0; pass < kPasses; ++pass) {
            wait_for_next_millisecond(wait);
            int timeout_ms = 0;
            const uint64_t before = probe.firings;
            const int64_t start_ns = bench::monotonic_ns();
            bs_timer_on_timeout(&timeout_ms);
            const int64_t pass_ns = bench::monotonic_ns() - start_ns;
            passes_ns += pass_ns;
            if (probe.firings - before >= kLargePass)
                per_firing_ns.push_back(static_cast<double>(pass_ns) / static_cast<double>(probe.firings - before));
        }
        state.SetIterationTime(static_cast<double>(passes_ns) * 1e-9);
        state.counters["firings"] = static_cast<double>(probe.firings);
        // The mean above counts every pass a busy machine slowed down; the
        // median over the large passes is the steadier figure to compare.
        std::sort(per_firing_ns.begin(), per_firing_ns.end());
        state.counters["large_pass_median_ns"] = per_firing_ns.empty() ? 0.0 : per_firing_ns[per_firing_ns.size() / 2];
        bench::set_ops_per_iteration(state, static_cast<double>(probe.firings));
    }
    for (_bsTimerId_t *timer : timers) {
        bs_timer_stop(timer);
        bs_timer_destory(timer);
    }
    bs_timer_global_uninit();
    pthread_setschedparam(pthread_self(), previous_policy, &previous_param);
}

void pass_basesvc_sleeping(benchmark::State &state)
{
    pass_basesvc(state, PassWait::sleep);
}

void pass_basesvc_warm(benchmark::State &state)
{
    pass_basesvc(state, PassWait::spin);
}

[[maybe_unused]] const bool registered = [] {
    for (auto *scenario : {bench::add("timer_pass", "basesvc", pass_basesvc_sleeping, bench::Timing::manual),
                           bench::add("timer_pass", "basesvc_warm", pass_basesvc_warm, bench::Timing::manual)})
        scenario->Iterations(1)->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
