// SPDX-License-Identifier: MIT
#ifndef BASESVC_BENCH_LATENESS_H
#define BASESVC_BENCH_LATENESS_H

#include <cstdint>
#include <pthread.h>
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

// The scheduling class a loop thread and its kernel reference run in: both
// SCHED_RR 80, or both SCHED_OTHER with 1 ns of timer slack (the service
// thread sets that slack on itself).
enum class LoopClass { round_robin_80, other };
constexpr int kRoundRobinPriority = 80;

// Puts a thread into the class; false when the process may not. A thread
// already in SCHED_OTHER is left as it is: setting the policy again would
// reset its timer slack.
bool apply_loop_class(pthread_t thread, LoopClass loop_class);

// How often the service thread wakes for count timers of this schedule: at
// every firing while firings lie more than 1 ms apart, else once a
// millisecond, since deadlines fall on the millisecond. The kernel reference
// wakes as often.
uint32_t service_wake_interval_us(int count);

// Gaps between firings that follow one another within one pass, in ns: what
// one firing costs the pass, callback included. A gap of more than 10 us is
// a new pass and is not counted. Room for every gap is made up front, as
// for the lateness samples: growing the array inside a callback would delay
// every firing after it.
class FiringGaps
{
public:
    explicit FiringGaps(int timers);
    void record(int64_t fired_ns)
    {
        if (last_ns_ != 0 && fired_ns - last_ns_ < kLongestGapNs && gaps_.size() < gaps_.capacity())
            gaps_.push_back(fired_ns - last_ns_);
        last_ns_ = fired_ns;
    }
    // The median gap, 0 when there was none.
    double median_ns();

private:
    static constexpr int64_t kLongestGapNs = 10000;
    int64_t last_ns_ = 0;
    std::vector<int64_t> gaps_;
};

int64_t monotonic_ns();
} // namespace bench

#endif
