// SPDX-License-Identifier: MIT
#ifndef BASESVC_BENCH_TIMER_POPULATION_H
#define BASESVC_BENCH_TIMER_POPULATION_H

#include <cstdint>
#include <vector>

namespace bench
{
// The background of the run + stop scenario: this many timers already
// running, none of them due while the benchmark lasts.
constexpr int kRunningTimers = 100000;

// The timer under test is due well before all of them, so every run puts it
// at the root of the heap and every stop takes it from there: the deepest
// path through a heap of 100,000 timers, for every library alike.
constexpr uint32_t kTimerUnderTestMs = 1000;

// Intervals of the background timers: 10 s to 100 s, from a fixed seed, the
// same sequence for every library.
std::vector<uint32_t> background_intervals_ms();
} // namespace bench

#endif
