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
    return monotonic_ns() / 1000;
}

int64_t bench::widen_tick_ms(uint32_t tick, int64_t now_us)
{
    const int64_t now_ms = now_us / 1000;
    return now_ms + static_cast<int32_t>(tick - static_cast<uint32_t>(now_ms));
}

namespace
{
// About 28 firings per timer and second on this schedule.
size_t most_firings(int timers)
{
    return static_cast<size_t>(timers) * 30 * static_cast<size_t>(bench::lateness_run_ms() / 1000 + 1);
}

// The room is written once before the run, so that no page of it is first
// touched, and faulted in, by a callback: cyclictest locks its memory (-m)
// for the same reason.
template <typename T> void reserve_touched(std::vector<T> &samples, size_t count)
{
    samples.resize(count);
    samples.clear();
}
} // namespace

bench::LatenessLog::LatenessLog(int timers)
{
    reserve_touched(samples_, most_firings(timers));
}

bench::FiringGaps::FiringGaps(int timers)
{
    reserve_touched(gaps_, most_firings(timers));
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

bool bench::apply_loop_class(pthread_t thread, LoopClass loop_class)
{
    sched_param param = {};
    if (loop_class == LoopClass::round_robin_80) {
        param.sched_priority = kRoundRobinPriority;
        return pthread_setschedparam(thread, SCHED_RR, &param) == 0;
    }
    // Setting a time-shared policy puts the thread's timer slack back to the
    // default 50 us, so a thread already time-shared keeps its policy and the
    // 1 ns of slack it set on itself.
    int policy = SCHED_OTHER;
    if (pthread_getschedparam(thread, &policy, &param) == 0 && policy == SCHED_OTHER)
        return true;
    param.sched_priority = 0;
    return pthread_setschedparam(thread, SCHED_OTHER, &param) == 0;
}

uint32_t bench::service_wake_interval_us(int count)
{
    double firings_per_ms = 0;
    for (int i = 0; i < count; ++i)
        firings_per_ms += 1.0 / periodic_interval_ms(i);
    const double gap_us = 1000.0 / firings_per_ms;
    return gap_us < 1000.0 ? 1000u : static_cast<uint32_t>(gap_us + 0.5);
}

double bench::FiringGaps::median_ns()
{
    if (gaps_.empty())
        return 0.0;
    std::nth_element(gaps_.begin(), gaps_.begin() + gaps_.size() / 2, gaps_.end());
    return static_cast<double>(gaps_[gaps_.size() / 2]);
}

int64_t bench::monotonic_ns()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
