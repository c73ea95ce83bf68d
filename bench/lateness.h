// SPDX-License-Identifier: MIT
#ifndef BASESVC_BENCH_LATENESS_H
#define BASESVC_BENCH_LATENESS_H

#include <cstdint>
#include <functional>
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

// How one periodic timer was started: its interval, when it was run, the
// deadline the library set for its first firing and the tick it was meant to
// be run in (see start_in_one_tick).
struct PeriodicStart {
    uint32_t interval_ms = 0;
    int64_t started_us = 0;
    int64_t first_due_ms = 0;
    int64_t planned_tick_ms = 0;
};

// Every firing of one scenario, in the order the callbacks ran: which timer,
// when, and the deadline the library set for its next firing. A callback
// only appends here, one write to the next entry, and keeps no record of its
// own per timer: writing such a record at every firing missed the cache in
// each firing of a large pass and cost 130-150 ns a firing at 10,000 timers,
// which the lateness of every later firing of the pass then counted as the
// library's. Room for every firing is made up front, since growing the array
// inside a callback would delay every firing after it; a firing past that
// room is dropped and shows as firings below the ideal.
class FiringLog
{
public:
    explicit FiringLog(int timers);
    void record(uint32_t timer, int64_t fired_ns, int64_t next_due_ms)
    {
        if (firings_.size() < firings_.capacity())
            firings_.push_back(Firing{fired_ns, next_due_ms, timer});
    }
    // Works out from the log and the starts the counters: p50/p99/max
    // lateness in microseconds, measured from the start of the millisecond
    // the library had set as the deadline; drift (how far each period ran
    // longer than its interval, on average); firings and the ideal count; and
    // late_starts, the timers not run in the tick they were meant for;
    // firing_ns, the median gap between two firings that follow one another
    // within one pass (a gap of more than 10 us is a new pass): what one
    // firing costs the pass, callback included.
    void report(benchmark::State &state, const std::vector<PeriodicStart> &starts, int64_t stopped_us) const;

private:
    struct Firing {
        int64_t fired_ns;
        int64_t next_due_ms;
        uint32_t timer;
    };
    std::vector<Firing> firings_;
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

// Runs the timers with start_all(tick) at the start of the next tick, in the
// class, so that every repetition and every service gets the same first
// deadlines. Created and run as fast as they can be from any instant,
// 10,000 timers take 0.6-0.8 ms, so most repetitions straddle a tick
// boundary, each at another timer, and which timers fall due together
// decides how long the largest passes are. All in one tick, up to 2,420 of
// the 10,000 fall due together. The class keeps a busy machine from pushing
// the last timers into the next tick; FiringLog counts any it does.
void start_in_one_tick(LoopClass loop_class, const std::function<void(int64_t tick_ms)> &start_all);

// How often the service thread wakes for count timers of this schedule: at
// every firing while firings lie more than 1 ms apart, else once a
// millisecond, since deadlines fall on the millisecond. The kernel reference
// wakes as often.
uint32_t service_wake_interval_us(int count);

int64_t monotonic_ns();
} // namespace bench

#endif
