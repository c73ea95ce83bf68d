// SPDX-License-Identifier: MIT
#include "timer_population.h"

#include <random>

// Builds the engine anew from a constant seed on each call, so repeated calls return equal
// vectors.
std::vector<uint32_t> bench::background_intervals_ms()
{
    std::mt19937 random(20240609u);
    std::uniform_int_distribution<uint32_t> interval(10000, 100000);
    std::vector<uint32_t> intervals(kRunningTimers);
    for (uint32_t &ms : intervals)
        ms = interval(random);
    return intervals;
}
