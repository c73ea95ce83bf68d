// SPDX-License-Identifier: MIT
#ifndef BASESVC_TIMER_SERVICE_CLOCK_H
#define BASESVC_TIMER_SERVICE_CLOCK_H

#include <cstdint>
#include <ctime>

// The timer service's time base: CLOCK_MONOTONIC on the tick count's scale
// (its test offset included), read as 64-bit values that never wrap. A tick
// t of bs_get_tick_count() begins at the instant t * 10^6 ns of this scale.
namespace bs_internal
{
constexpr uint64_t kNanosPerTick = 1000000u;

struct service_time {
    uint64_t tick; // bs_get_tick_count() at this instant, before the wrap
    uint64_t ns;   // the instant itself
};

// Reads the clock. False when it cannot be read: a time the service never
// had must not stand for one (0 would fire new timers at once or sleep for
// the machine's uptime).
bool read_service_clock(service_time &now);

// The tick count now, or kNoTick when the clock cannot be read: what a run
// needs of read_service_clock, returned in a register so that the caller
// keeps no record on its stack.
constexpr uint64_t kNoTick = UINT64_MAX;
uint64_t read_service_tick();

// The monotonic clock's time at which an instant of this scale arrives, for
// an absolute wait.
timespec monotonic_instant(uint64_t ns);
} // namespace bs_internal

#endif
