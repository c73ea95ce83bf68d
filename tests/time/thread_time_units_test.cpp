// SPDX-License-Identifier: MIT
// bs_get_thread_time reports the thread's CPU time in 100 ns units. A test
// cannot burn minutes of CPU to see the seconds part at work, so the thread
// clock is replaced here: the library's read of CLOCK_THREAD_CPUTIME_ID gets
// the value a case sets, every other clock reads as usual.
#include <cstdint>
#include <ctime>
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "basesvc.h"
#include "support/time_abi.h"

namespace
{
timespec g_thread_clock{};
} // namespace

extern "C" int clock_gettime(clockid_t clock, struct timespec *now) noexcept
{
    using Function = int (*)(clockid_t, struct timespec *);
    static const auto next =
        reinterpret_cast<Function>(dlsym(RTLD_NEXT, BS_TEST_OWN_ENTRY(clock_gettime, __clock_gettime64)));
    if (clock != CLOCK_THREAD_CPUTIME_ID)
        return next(clock, now);
    *now = g_thread_clock;
    return 0;
}

BS_TEST_ANSWER_OTHER_CLOCK_GETTIME()

namespace
{

TEST(ThreadTimeUnits, SecondsAndNanosecondsBecomeHundredNanosecondUnits)
{
    struct Case {
        time_t seconds;
        long nanoseconds;
        uint64_t units;
    };
    const Case cases[] = {
        {0, 0, 0},
        {0, 99, 0},
        {0, 100, 1},
        {0, 999999999, 9999999},
        {1, 0, 10000000},
        {1, 250, 10000002},
        {59, 123456789, 591234567},
        // Past 2^32 units: the count must not be taken modulo 32 bits.
        {430, 0, 4300000000},
        {86400, 500, 864000000005},
    };
    for (const Case &c : cases) {
        g_thread_clock = {c.seconds, c.nanoseconds};
        uint64_t user = 0;
        uint64_t kernel = 0;
        ASSERT_EQ(bs_get_thread_time(&user, &kernel, nullptr, nullptr), 0);
        EXPECT_EQ(user, c.units) << c.seconds << " s " << c.nanoseconds << " ns";
        EXPECT_EQ(kernel, c.units) << c.seconds << " s " << c.nanoseconds << " ns";
    }
}

} // namespace
