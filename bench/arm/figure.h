// SPDX-License-Identifier: MIT
// How an ARM counting program states a figure: it runs the same code over n
// and over 2n iterations, each in a region of its own, and prints
//
//     figure REGION_N REGION_2N DIVISOR NAME
//
// on standard output, once for each repeat; scripts/arm-counts.sh takes the
// region over 2n less the one over n (start-up, the marks and the loop's
// entry cancel), each the quietest of its repeats, and divides by DIVISOR
// (n for a figure per call). Region ids are handed out
// in order, so a program's figures never collide.
#ifndef BENCH_ARM_FIGURE_H
#define BENCH_ARM_FIGURE_H

#include <cstdio>

#include "region.h"

namespace arm_count
{

// Runs iterations [0, iterations) of a figure.
using Body = void (*)(void *context, long iterations);
// Puts the state back before a region (outside it), where the body
// consumes what it works on (a sort sorts its input in place).
using Prepare = void (*)(void *context, long iterations);

// Both regions of a figure run through this one function, so that they
// differ in the iteration count alone.
__attribute__((noinline)) inline void run_region(long region, Body body, void *context, long iterations)
{
    arm_region_begin(region);
    body(context, iterations);
    arm_region_end(region);
}

inline long next_region()
{
    static long region;
    return region++;
}

// Each pair of regions runs this many times: where another thread (the timer
// service) can make the counted one wait, the least count of the repeats is
// the one it did not touch.
constexpr int kRepeats = 3;

inline void prepare_for(Prepare prepare, void *context, long iterations)
{
    if (prepare != nullptr)
        prepare(context, iterations);
}

// Counts BODY over n and over 2n iterations; the figure is their difference
// over DIVISOR. A first pass over n, outside the regions, does what happens
// once only (a lazily bound call, a first allocation), which would otherwise
// fall into the region over n alone and lower the figure.
inline void figure(const char *name, Body body, Prepare prepare, void *context, long n, double divisor)
{
    prepare_for(prepare, context, n);
    body(context, n);
    for (int repeat = 0; repeat < kRepeats; repeat++) {
        const long once = next_region();
        const long twice = next_region();
        prepare_for(prepare, context, n);
        run_region(once, body, context, n);
        prepare_for(prepare, context, 2 * n);
        run_region(twice, body, context, 2 * n);
        std::printf("figure %ld %ld %.17g %s\n", once, twice, divisor, name);
    }
    std::fflush(stdout);
}

// A figure per call: OPERATION(i) for iteration i. Iteration i does the same
// in both regions, so the figure is the mean over iterations [n, 2n).
template <typename Operation> void per_call(const char *name, long n, Operation &operation)
{
    figure(
        name,
        [](void *context, long iterations) {
            Operation &op = *static_cast<Operation *>(context);
            for (long i = 0; i < iterations; i++)
                op(i);
        },
        nullptr, &operation, n, static_cast<double>(n));
}

// VALUE, hidden from the optimiser: a pointer to a function stays a call
// through that pointer, a size stays a run-time size, as in an application
// that got them from elsewhere.
template <typename T> T opaque(T value)
{
    __asm__ volatile("" : "+r"(value));
    return value;
}

} // namespace arm_count

#endif
