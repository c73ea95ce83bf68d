// SPDX-License-Identifier: MIT
#include <ctime>

#include "basesvc.h"
#include "time/tick_offset.h"

namespace
{
// Builtin atomics rather than std::atomic: libstdc++'s inline helpers carry
// default visibility and would leak out of the library in unoptimised builds.
uint32_t g_tick_offset = 0;
} // namespace

void bs_internal::set_tick_offset(uint32_t offset_ms)
{
    __atomic_store_n(&g_tick_offset, offset_ms, __ATOMIC_RELAXED);
}

uint32_t bs_internal::tick_offset()
{
    return __atomic_load_n(&g_tick_offset, __ATOMIC_RELAXED);
}

uint64_t bs_internal::ticks_at(const timespec &monotonic)
{
    const uint64_t seconds = static_cast<uint64_t>(monotonic.tv_sec);
    const uint64_t fraction_ms = static_cast<uint64_t>(monotonic.tv_nsec / 1000000);
    return seconds * 1000u + fraction_ms + tick_offset();
}

unsigned int bs_get_tick_count(void)
{
    // A failed read leaves the zeroed value, so the count reads as 0 (plus
    // the offset) rather than as stack garbage.
    timespec now{};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    // The count wraps every 2^32 ms; callers take differences modulo 2^32.
    return static_cast<uint32_t>(bs_internal::ticks_at(now));
}
