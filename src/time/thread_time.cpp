// SPDX-License-Identifier: MIT
#include <ctime>

#include "basesvc.h"

namespace
{
// Reports the calling thread's CPU time in 100 ns units, writing the same total to each of four
// outputs that may be null.
constexpr uint64_t kUnitsPerSecond = 10000000; // 100 ns units
constexpr long kNanosecondsPerUnit = 100;

void store_if_wanted(uint64_t *destination, uint64_t value)
{
    if (destination != nullptr)
        *destination = value;
}
} // namespace

int bs_get_thread_time(uint64_t *a, uint64_t *b, uint64_t *c, uint64_t *d)
{
    // Zeroed so that a failed clock read reports 0.
    timespec used{};
    (void)clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    // 64-bit arithmetic: 430 s of CPU time already overflow 32 bits.
    const uint64_t units = static_cast<uint64_t>(used.tv_sec) * kUnitsPerSecond +
                           static_cast<uint64_t>(used.tv_nsec / kNanosecondsPerUnit);
    // 1 s and 250 ns give 10,000,002 units; the last 50 ns are dropped.
    store_if_wanted(a, units);
    store_if_wanted(b, units);
    store_if_wanted(c, units);
    store_if_wanted(d, units);
    return 0;
}
