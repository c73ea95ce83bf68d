// SPDX-License-Identifier: MIT
#include <ctime>

#include <gtest/gtest.h>

#include "basesvc.h"

namespace
{
uint64_t thread_cpu_units()
{
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return static_cast<uint64_t>(used.tv_sec) * 10000000u + static_cast<uint64_t>(used.tv_nsec / 100);
}

void burn_cpu_until(uint64_t units)
{
    volatile uint64_t sink = 0;
    while (thread_cpu_units() < units)
        for (int i = 0; i < 10000; ++i)
            sink = sink + static_cast<uint64_t>(i);
}

TEST(ThreadTime, AllNullWritesNothingAndReturnsZero)
{
    EXPECT_EQ(bs_get_thread_time(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(ThreadTime, EveryNonNullPointerGetsTheSameValue)
{
    burn_cpu_until(thread_cpu_units() + 20000); // 2 ms, so the value is not 0
    constexpr uint64_t kUntouched = 0xDEADBEEFCAFEF00Du;
    // Each row: which of the four pointers are passed.
    const bool rows[][4] = {
        {true, true, true, true},    {true, false, false, false}, {false, true, false, false},
        {false, false, true, false}, {false, false, false, true}, {true, false, true, false},
        {false, true, false, true},
    };
    for (const auto &passed : rows) {
        uint64_t value[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
        uint64_t *p[4];
        for (int i = 0; i < 4; ++i)
            p[i] = passed[i] ? &value[i] : nullptr;
        const uint64_t before = thread_cpu_units();
        ASSERT_EQ(bs_get_thread_time(p[0], p[1], p[2], p[3]), 0);
        const uint64_t after = thread_cpu_units();
        uint64_t seen = 0;
        for (int i = 0; i < 4; ++i) {
            if (!passed[i]) {
                EXPECT_EQ(value[i], kUntouched) << "pointer " << i;
                continue;
            }
            EXPECT_GE(value[i], before);
            EXPECT_LE(value[i], after);
            if (seen != 0) {
                EXPECT_EQ(value[i], seen);
            }
            seen = value[i];
        }
    }
}

TEST(ThreadTime, MeasuresTheCallingThreadOnly)
{
    uint64_t start = 0;
    bs_get_thread_time(&start, nullptr, nullptr, nullptr);
    // Sleeping costs no CPU time; burning 30 ms does. The sleep is long and
    // the bound half of it: in an emulated machine the host's stalls of a
    // virtual CPU count as CPU time of the thread it ran (62 ms of a 100 ms
    // sleep were seen on a loaded host), while a sleep counted as CPU time
    // would show all of its second.
    ASSERT_EQ(bs_delay(1000), 0);
    uint64_t after_sleep = 0;
    bs_get_thread_time(&after_sleep, nullptr, nullptr, nullptr);
    EXPECT_LT(after_sleep - start, 5000000u) << "a sleep counted as CPU time";
    burn_cpu_until(after_sleep + 300000);
    uint64_t after_burn = 0;
    bs_get_thread_time(&after_burn, nullptr, nullptr, nullptr);
    EXPECT_GE(after_burn - after_sleep, 300000u);
}
} // namespace
