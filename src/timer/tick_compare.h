#ifndef BASESVC_TIMER_TICK_COMPARE_H
#define BASESVC_TIMER_TICK_COMPARE_H

#include <cstdint>

namespace bs_internal
{
// True when tick a lies strictly after tick b. The tick count wraps every
// 2^32 ms, so the signed difference decides, never the absolute values: the
// answer is right whenever the two ticks are less than 2^31 ms apart, which
// the capped timer intervals guarantee for every deadline and the pass's now.
// The heap and the expiry pass both order deadlines with this one test.
inline bool tick_is_after(uint32_t a, uint32_t b)
{
    return static_cast<int32_t>(a - b) > 0;
}
} // namespace bs_internal

#endif
