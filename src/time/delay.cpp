// SPDX-License-Identifier: MIT
#include <unistd.h>

#include "basesvc.h"

namespace
{
// The longest piece slept at once: well inside the 32-bit microsecond count.
constexpr unsigned int kLongestPieceMs = 1000000;
constexpr unsigned int kMicrosPerMilli = 1000;
} // namespace

int bs_delay(unsigned int ms)
{
    // ms * 1000 does not fit in 32 bits above 4,294,967 ms and would wrap to
    // a short sleep, so a long delay is slept in pieces; an interrupted piece
    // ends the delay with -1, as a single sleep would.
    while (ms > kLongestPieceMs) {
        if (usleep(static_cast<useconds_t>(kLongestPieceMs * kMicrosPerMilli)) != 0)
            return -1;
        ms -= kLongestPieceMs;
    }
    return usleep(static_cast<useconds_t>(ms * kMicrosPerMilli));
}
