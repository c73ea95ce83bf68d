// SPDX-License-Identifier: MIT
#include "timer/service_clock.h"

#include "time/tick_offset.h"

namespace
{
constexpr uint64_t kNanosPerSecond = 1000000000u;

uint64_t offset_ns()
{
    // The offset is widened to 64 bits before it is multiplied: 5000 ticks already make
    // 5,000,000,000 ns, more than 32 bits can hold.
    return uint64_t{bs_internal::tick_offset()} * bs_internal::kNanosPerTick;
}
} // namespace

bool bs_internal::read_service_clock(service_time &now)
{
    timespec clock{};
    if (clock_gettime(CLOCK_MONOTONIC, &clock) != 0)
        return false;
    // Both fields come from the one reading, so they describe the same instant; a failed read
    // returns before either is written.
    now.tick = ticks_at(clock);
    now.ns = static_cast<uint64_t>(clock.tv_sec) * kNanosPerSecond + static_cast<uint64_t>(clock.tv_nsec) + offset_ns();
    return true;
}

uint64_t bs_internal::read_service_tick()
{
    timespec clock{};
    if (clock_gettime(CLOCK_MONOTONIC, &clock) != 0)
        return kNoTick;
    return ticks_at(clock);
}

timespec bs_internal::monotonic_instant(uint64_t ns)
{
    // An instant before the clock's origin (a test offset moved since) has
    // long passed.
    const uint64_t clock_ns = ns > offset_ns() ? ns - offset_ns() : 0;
    timespec at{};
    // For example, 2,500,000,000 ns become 2 s and 500,000,000 ns; the remainder stays below one
    // second, as a timespec requires.
    at.tv_sec = static_cast<time_t>(clock_ns / kNanosPerSecond);
    at.tv_nsec = static_cast<long>(clock_ns % kNanosPerSecond);
    return at;
}
