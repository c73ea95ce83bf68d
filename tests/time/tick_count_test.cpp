// SPDX-License-Identifier: MIT
#include <ctime>

#include <gtest/gtest.h>

#include "basesvc.h"
#include "time/tick_offset.h"

namespace
{
uint32_t monotonic_ms()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(now.tv_sec) * 1000u + static_cast<uint32_t>(now.tv_nsec / 1000000);
}

class TickCount : public ::testing::Test
{
protected:
    void TearDown() override
    {
        bs_internal::set_tick_offset(0);
    }
};

TEST_F(TickCount, FollowsTheMonotonicClockInMilliseconds)
{
    for (int i = 0; i < 1000; ++i) {
        const uint32_t before = monotonic_ms();
        const uint32_t tick = bs_get_tick_count();
        const uint32_t after = monotonic_ms();
        ASSERT_LE(tick - before, after - before);
    }
}

TEST_F(TickCount, WrapsModulo2To32AndDifferencesStayTrue)
{
    // Put the count 5 ms before the wrap, then read it again after 20 ms. A
    // thread held up for over 5 ms between the two readings (valgrind, a
    // loaded machine) is already past the wrap: it puts the count back.
    uint32_t before = 0;
    for (int attempt = 0; attempt < 100 && before < 0xFFFFFFFBu; ++attempt) {
        bs_internal::set_tick_offset(0xFFFFFFFBu - (bs_get_tick_count() - bs_internal::tick_offset()));
        before = bs_get_tick_count();
    }
    ASSERT_GE(before, 0xFFFFFFFBu) << "every attempt was held up past the wrap";
    ASSERT_EQ(bs_delay(20), 0);
    const uint32_t after = bs_get_tick_count();
    EXPECT_LT(after, 0x80000000u) << "the count did not wrap";
    EXPECT_GE(after - before, 20u);
    EXPECT_LT(after - before, 20000u);
}

TEST_F(TickCount, OffsetShiftsEveryReading)
{
    const uint32_t offset = 0xFFFFFE00u; // a reading of 2^32 - 512 at monotonic 0
    bs_internal::set_tick_offset(offset);
    const uint32_t before = monotonic_ms();
    const uint32_t tick = bs_get_tick_count();
    const uint32_t after = monotonic_ms();
    EXPECT_LE(tick - offset - before, after - before);
}
} // namespace
