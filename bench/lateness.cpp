// SPDX-License-Identifier: MIT
#include "lateness.h"

#include <algorithm>
#include <pthread.h>
#include <sched.h>
#include <time.h>

uint32_t bench::periodic_interval_ms(int index)
{
    return 10 + static_cast<uint32_t>(index % 91);
}

int64_t bench::monotonic_us()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

int64_t bench::widen_tick_ms(uint32_t tick, int64_t now_us)
{
    const int64_t now_ms = now_us / 1000;
    return now_ms + static_cast<int32_t>(tick - static_cast<uint32_t>(now_ms));
}

bench::LatenessLog::LatenessLog(int timers)
{
    // About 28 firings per timer and second on this schedule.
    samples_.reserve(static_cast<size_t>(timers) * 30 * static_cast<size_t>(lateness_run_ms() / 1000 + 1));
}

void bench::LatenessLog::report(benchmark::State &state, const std::vector<PeriodicTrace> &traces, int64_t stopped_us)
{
    std::sort(samples_.begin(), samples_.end());
    auto at = [this](double fraction) {
        if (samples_.empty())
            return 0.0;
        const size_t index = static_cast<size_t>(fraction * static_cast<double>(samples_.size() - 1));
        return static_cast<double>(samples_[index]);
    };
    double ideal = 0;
    double drift_sum = 0;
    int drift_timers = 0;
    for (const PeriodicTrace &trace : traces) {
        ideal += static_cast<double>((stopped_us - trace.started_us) / (int64_t{trace.interval_ms} * 1000));
        if (trace.firings < 2)
            continue;
        const int64_t span_us = trace.last_fired_us - trace.first_due_ms * 1000;
        const int64_t periods = trace.firings - 1;
        drift_sum += static_cast<double>(span_us - periods * trace.interval_ms * 1000) / static_cast<double>(periods);
        ++drift_timers;
    }
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = at(1.0);
    state.counters["drift_us"] = drift_timers == 0 ? 0.0 : drift_sum / drift_timers;
    state.counters["firings"] = static_cast<double>(samples_.size());
    state.counters["ideal"] = ideal;
}

int bench::lateness_run_ms()
{
    return quick() ? 300 : 5000;
}

// Library priority 3 is SCHED_RR at the maximum less 3, as
// bs_thread_set_priority sets it. Without the privilege to raise it, both
// threads stay where they are.
void bench::match_service_thread_priority()
{
    sched_param param = {};
    param.sched_priority = sched_get_priority_max(SCHED_RR) - 3;
    pthread_setschedparam(pthread_self(), SCHED_RR, &param);
}
