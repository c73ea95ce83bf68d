#ifndef BASESVC_BENCH_LATENESS_H
#define BASESVC_BENCH_LATENESS_H

#include <cstdint>
#include <vector>

#include "bench_options.h"

namespace bench
{
// 1,000 periodic timers of 10 ms to 100 ms, the same set for each library.
constexpr int kPeriodicTimers = 1000;
uint32_t periodic_interval_ms(int index);

// Microseconds of CLOCK_MONOTONIC, the clock both libraries read their
// millisecond ticks from.
int64_t monotonic_us();

// One firing's lateness: when the callback ran minus the millisecond tick
// the timer was due at, in microseconds.
class LatenessLog
{
public:
    LatenessLog();
    void record(int64_t fired_us, uint64_t due_ms)
    {
        samples_.push_back(fired_us - static_cast<int64_t>(due_ms) * 1000);
    }
    // Writes p50, p99 and max (ms) and the number of firings as counters.
    void report(benchmark::State &state);

private:
    std::vector<int64_t> samples_;
};

// How long the timers run: 5 s, or a fraction of a second under --quick.
int lateness_run_ms();

// The priority that this library gives its service thread, applied to the
// peer's loop thread as well, so that both loops meet the same scheduler.
void match_service_thread_priority();
} // namespace bench

#endif
