// SPDX-License-Identifier: MIT
#ifndef BASESVC_TIME_TICK_OFFSET_H
#define BASESVC_TIME_TICK_OFFSET_H

#include <cstdint>
#include <ctime>

namespace bs_internal
{
// Milliseconds added to every tick count, 0 in production. Tests move it so
// that the tick count sits just before its wrap at 2^32 and every timer path
// crosses the wrap. Change it only while no timer runs: deadlines already in
// the heap were taken on the old scale.
void set_tick_offset(uint32_t offset_ms);
uint32_t tick_offset();

// The tick count's scale in 64 bits: the milliseconds of a CLOCK_MONOTONIC
// reading plus the offset. bs_get_tick_count is its low 32 bits; the timer
// service keeps all 64, so that its deadlines never wrap.
uint64_t ticks_at(const timespec &monotonic);
} // namespace bs_internal

#endif
