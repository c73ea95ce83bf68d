// SPDX-License-Identifier: MIT
#ifndef BASESVC_BENCH_OPTIONS_H
#define BASESVC_BENCH_OPTIONS_H

#include <string>

#include <benchmark/benchmark.h>

namespace bench
{
// True under --quick: every scenario runs once, briefly, to show that it
// builds and works; its figures mean nothing.
bool quick();
void set_quick(bool on);

// How a scenario is timed: on the wall clock around the whole loop (several
// scenarios involve a second thread, whose time the calling thread's CPU
// clock would miss), or by the scenario itself around the part it measures.
enum class Timing { wall_clock, manual };

// Registers fn under "scenario/implementation".
benchmark::internal::Benchmark *add(const std::string &scenario, const std::string &implementation,
                                    void (*fn)(benchmark::State &), Timing timing = Timing::wall_clock);

// Every scenario reports ns per operation as real_time / ops_per_iter, so a
// timed batch of many operations and a single operation read the same way.
void set_ops_per_iteration(benchmark::State &state, double ops);
} // namespace bench

#endif
