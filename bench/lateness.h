// SPDX-License-Identifier: MIT
#ifndef BASESVC_BENCH_LATENESS_H
#define BASESVC_BENCH_LATENESS_H

#include <cstdint>
#include <vector>

#include "bench_options.h"

namespace bench
{
// Periodic timers of 10 ms to 100 ms, the same schedule for each library;
// the scenario's argument is how many run at once.
uint32_t periodic_interval_ms(int index);

// Microseconds of CLOCK_MONOTONIC, the clock both libraries read their
// millisecond ticks from.
int64_t monotonic_us();
// The full millisecond count of CLOCK_MONOTONIC whose low 32 bits are tick,
// the one nearest now_us: a 32-bit tick count wraps every 49.7 days, so it
// must be widened before it is compared with a 64-bit clock.
int64_t widen_tick_ms(uint32_t tick, int64_t now_us);

// What one periodic timer did: every firing's lateness, measured from the
// start of the millisecond the library had set as its deadline.
struct PeriodicTrace {
    uint32_t interval_ms = 0;
    int64_t started_us = 0; // when it was run
    int64_t due_ms = 0;     // the deadline of its next firing
    int64_t first_due_ms = 0;
    int64_t last_fired_us = 0;
    uint32_t firings = 0;
};

// Lateness samples of every timer of one scenario, and at the end the
// counters: p50/p99/max lateness in microseconds, drift (how far each period
// ran longer than its interval, on average), firings and the ideal count.
class LatenessLog
{
public:
    explicit LatenessLog(int timers);
    void record(PeriodicTrace &trace, int64_t fired_us)
    {
        samples_.push_back(fired_us - trace.due_ms * 1000);
        if (trace.firings++ == 0)
            trace.first_due_ms = trace.due_ms;
        trace.last_fired_us = fired_us;
    }
    void report(benchmark::State &state, const std::vector<PeriodicTrace> &traces, int64_t stopped_us);

private:
    std::vector<int64_t> samples_;
};

// How long the timers run: 5 s, or a fraction of a second under --quick.
int lateness_run_ms();

// The priority the library's service thread is created with, 3, which
// starting a thread carries but does not apply: a device application applies
// it with bs_thread_set_priority, and the scenario does so. This gives the
// peer's loop thread the same, so that both loops meet the same scheduler
// (SCHED_RR when the process may use it; else both stay time-shared).
void match_service_thread_priority();
} // namespace bench

#endif
