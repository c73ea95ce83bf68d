// SPDX-License-Identifier: MIT
#include "lateness.h"

#include <algorithm>
#include <cerrno>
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
// A timer fires at most once per interval over the run, plus its first
// firing; a second more covers the start and the stop around the run.
size_t most_firings(int timers)
{
    const int64_t span_ms = bench::lateness_run_ms() + 1000;
    size_t firings = 0;
    for (int i = 0; i < timers; ++i)
        firings += static_cast<size_t>(span_ms / bench::periodic_interval_ms(i) + 1);
    return firings;
}

double at_fraction(const std::vector<int64_t> &sorted, double fraction)
{
    if (sorted.empty())
        return 0.0;
    const size_t index = static_cast<size_t>(fraction * static_cast<double>(sorted.size() - 1));
    return static_cast<double>(sorted[index]);
}

// What the log says of one timer, replayed in firing order.
struct Replay {
    int64_t due_ms = 0; // the deadline of its next firing
    int64_t last_fired_us = 0;
    uint32_t firings = 0;
};
} // namespace

// The room is written once before the run, so that no page of it is first
// touched, and faulted in, by a callback: cyclictest locks its memory (-m)
// for the same reason.
bench::FiringLog::FiringLog(int timers)
{
    firings_.resize(most_firings(timers));
    firings_.clear();
}

void bench::FiringLog::report(benchmark::State &state, const std::vector<PeriodicStart> &starts,
                              int64_t stopped_us) const
{
    constexpr int64_t kLongestGapNs = 10000;
    std::vector<Replay> replays(starts.size());
    for (size_t i = 0; i < starts.size(); ++i)
        replays[i].due_ms = starts[i].first_due_ms;
    std::vector<int64_t> lateness_us;
    std::vector<int64_t> gaps_ns;
    lateness_us.reserve(firings_.size());
    int64_t last_ns = 0;
    for (const Firing &firing : firings_) {
        Replay &replay = replays[firing.timer];
        const int64_t fired_us = firing.fired_ns / 1000;
        lateness_us.push_back(fired_us - replay.due_ms * 1000);
        ++replay.firings;
        replay.last_fired_us = fired_us;
        replay.due_ms = firing.next_due_ms;
        if (last_ns != 0 && firing.fired_ns - last_ns < kLongestGapNs)
            gaps_ns.push_back(firing.fired_ns - last_ns);
        last_ns = firing.fired_ns;
    }
    std::sort(lateness_us.begin(), lateness_us.end());
    std::sort(gaps_ns.begin(), gaps_ns.end());
    double ideal = 0;
    double drift_sum = 0;
    int drift_timers = 0;
    for (size_t i = 0; i < starts.size(); ++i) {
        const PeriodicStart &start = starts[i];
        const Replay &replay = replays[i];
        ideal += static_cast<double>((stopped_us - start.started_us) / (int64_t{start.interval_ms} * 1000));
        if (replay.firings < 2)
            continue;
        const int64_t span_us = replay.last_fired_us - start.first_due_ms * 1000;
        const int64_t periods = replay.firings - 1;
        drift_sum += static_cast<double>(span_us - periods * start.interval_ms * 1000) / static_cast<double>(periods);
        ++drift_timers;
    }
    state.counters["p50_us"] = at_fraction(lateness_us, 0.50);
    state.counters["p99_us"] = at_fraction(lateness_us, 0.99);
    state.counters["max_us"] = at_fraction(lateness_us, 1.0);
    state.counters["drift_us"] = drift_timers == 0 ? 0.0 : drift_sum / drift_timers;
    state.counters["firings"] = static_cast<double>(lateness_us.size());
    state.counters["ideal"] = ideal;
    int late_starts = 0;
    for (const PeriodicStart &start : starts)
        late_starts += start.first_due_ms != start.planned_tick_ms + start.interval_ms;
    state.counters["late_starts"] = late_starts;
    state.counters["firing_ns"] = gaps_ns.empty() ? 0.0 : static_cast<double>(gaps_ns[gaps_ns.size() / 2]);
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

void bench::start_in_one_tick(LoopClass loop_class, const std::function<void(int64_t tick_ms)> &start_all)
{
    const bool raised = loop_class == LoopClass::round_robin_80 && apply_loop_class(pthread_self(), loop_class);
    const int64_t tick_ms = monotonic_ns() / 1000000 + 1;
    const timespec at = {static_cast<time_t>(tick_ms / 1000), static_cast<long>(tick_ms % 1000 * 1000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    start_all(tick_ms);
    if (raised)
        (void)apply_loop_class(pthread_self(), LoopClass::other);
}

uint32_t bench::service_wake_interval_us(int count)
{
    double firings_per_ms = 0;
    for (int i = 0; i < count; ++i)
        firings_per_ms += 1.0 / periodic_interval_ms(i);
    const double gap_us = 1000.0 / firings_per_ms;
    return gap_us < 1000.0 ? 1000u : static_cast<uint32_t>(gap_us + 0.5);
}

int64_t bench::monotonic_ns()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
