// SPDX-License-Identifier: MIT
// The timer service keeps its own reading of the tick count's scale, in 64
// bits so that deadlines never wrap. It must be the exported count's scale
// exactly, on both sides of the count's wrap at 2^32 ms, or deadlines taken
// from one and compared against the other would be off by the wrap.
#include <gtest/gtest.h>

#include "basesvc.h"
#include "time/tick_offset.h"
#include "timer/service_clock.h"

namespace
{

class ServiceClock : public ::testing::Test
{
protected:
    void TearDown() override
    {
        bs_internal::set_tick_offset(0);
    }
};

TEST_F(ServiceClock, AgreesWithTheTickCountAcrossItsWrap)
{
    // Start 3 ms before the wrap; a thread held up past it starts again.
    uint32_t first = 0;
    for (int attempt = 0; attempt < 100 && first < 0xFFFFFFFDu; ++attempt) {
        bs_internal::set_tick_offset(0xFFFFFFFDu - (bs_get_tick_count() - bs_internal::tick_offset()));
        first = bs_get_tick_count();
    }
    ASSERT_GE(first, 0xFFFFFFFDu) << "every attempt was held up past the wrap";
    bool wrapped = false;
    for (int i = 0; i < 1000000 && !wrapped; ++i) {
        const uint32_t before = bs_get_tick_count();
        bs_internal::service_time now{};
        ASSERT_TRUE(bs_internal::read_service_clock(now));
        const uint32_t after = bs_get_tick_count();
        ASSERT_LE(static_cast<uint32_t>(now.tick) - before, after - before) << i;
        // Past the wrap the 64-bit scale goes on counting instead of wrapping.
        EXPECT_EQ(now.tick >> 32, static_cast<uint64_t>(static_cast<uint32_t>(now.tick) < 0x80000000u)) << i;
        // Tick t begins at the instant t * 10^6 ns of the service's scale.
        ASSERT_EQ(now.ns / bs_internal::kNanosPerTick, now.tick) << i;
        wrapped = after < 0x80000000u;
    }
    EXPECT_TRUE(wrapped) << "the count never reached its wrap";
}

} // namespace
