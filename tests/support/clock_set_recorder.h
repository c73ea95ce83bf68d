// SPDX-License-Identifier: MIT
#ifndef BASESVC_TESTS_SUPPORT_CLOCK_SET_RECORDER_H
#define BASESVC_TESTS_SUPPORT_CLOCK_SET_RECORDER_H

// Replaces settimeofday, under both time ABIs, for the program that includes
// this header (in one file only): the library's calls bind here, so no test
// ever sets the machine's clock. Each call is recorded and answered with the
// result the test chose.
#include <cerrno>
#include <cstdint>
#include <sys/time.h>

#include "support/time_abi.h"

namespace bs_test::clock_set
{
struct Call {
    int calls = 0;
    int64_t seconds = 0;
    int64_t microseconds = 0;
    const void *zone = nullptr;
    int result = 0;
    int error = 0;
};
inline Call g_call;

inline int record(int64_t seconds, int64_t microseconds, const void *zone)
{
    ++g_call.calls;
    g_call.seconds = seconds;
    g_call.microseconds = microseconds;
    g_call.zone = zone;
    if (g_call.result != 0)
        errno = g_call.error;
    return g_call.result;
}
} // namespace bs_test::clock_set

extern "C" int settimeofday(const struct timeval *tv, const struct timezone *tz) noexcept
{
    return bs_test::clock_set::record(tv->tv_sec, tv->tv_usec, tz);
}

#if BS_TEST_OTHER_TIME_ABI
extern "C" int clock_set_other_entry(const bs_test::time_abi::other_timeval *tv, const void *tz) noexcept
    __asm__(BS_TEST_OTHER_ENTRY(settimeofday, __settimeofday64));
extern "C" int clock_set_other_entry(const bs_test::time_abi::other_timeval *tv, const void *tz) noexcept
{
    return bs_test::clock_set::record(tv->tv_sec, tv->tv_usec, tz);
}
#endif

#endif
