// SPDX-License-Identifier: MIT
#ifndef BASESVC_BENCH_CYCLICTEST_H
#define BASESVC_BENCH_CYCLICTEST_H

#include <cstdint>
#include <string>

#include "lateness.h"

namespace bench
{
// How late the kernel itself wakes a thread sleeping towards an absolute
// instant, as cyclictest (rt-tests) measures it: the least lateness any
// timer loop in that class can reach.
struct KernelLateness {
    double p50_us = 0;
    double p99_us = 0;
    double max_us = 0;
    uint64_t samples = 0;
};

// Runs one cyclictest thread in the class for loops wake-ups interval_us
// apart (in SCHED_OTHER with 1 ns of timer slack), and reads its histogram. False, with the
// reason in error, when it could not run.
bool run_cyclictest(LoopClass loop_class, uint32_t interval_us, uint64_t loops, KernelLateness &out,
                    std::string &error);
} // namespace bench

#endif
