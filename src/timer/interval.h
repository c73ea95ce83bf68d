// SPDX-License-Identifier: MIT
#ifndef BASESVC_TIMER_INTERVAL_H
#define BASESVC_TIMER_INTERVAL_H

#include <cstdint>

#include "basesvc.h"

namespace bs_internal
{
// Longest interval a timer gets, the documented limit: 2^31 - 1 ms, the
// longest finite wait the event-flag group honours. Longer ones are capped.
constexpr uint32_t kLongestInterval = 0x7FFFFFFFu;

// The interval a deadline is computed with. A periodic timer re-armed 0 ms
// ahead would be due again at the same now and never let the pass end, so it
// waits at least 1 ms.
inline uint32_t effective_interval(const _bsTimerId_t &timer)
{
    if (timer.interval > kLongestInterval)
        return kLongestInterval;
    if (timer.interval == 0 && timer.repeat != 0)
        return 1;
    return timer.interval;
}
} // namespace bs_internal

#endif
