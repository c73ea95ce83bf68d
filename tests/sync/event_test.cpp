// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <thread>
#include <time.h>

#include "basesvc.h"
#include "sync_test_support.h"

using bs_test::monotonic_ms;

namespace
{

// Tests an event that stays set until one wait consumes it, using the bs_event functions and a
// handle passed by address. The fixture creates a fresh event for each test and destroys it
// afterwards, unless the test did so itself and left the handle null.
class Event : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(bs_event_create("e", &event_), 0);
        ASSERT_NE(event_, nullptr);
    }

    void TearDown() override
    {
        if (event_ != nullptr) {
            EXPECT_EQ(bs_event_destory(&event_), 0);
        }
    }

    bs_event_t event_ = nullptr;
};

TEST_F(Event, RepeatedSetsReleaseOneWait)
{
    // Sets do not add up: the first wait uses the event, and the second finds it unset and times
    // out.
    ASSERT_EQ(bs_event_set(&event_), 0);
    ASSERT_EQ(bs_event_set(&event_), 0);
    EXPECT_EQ(bs_event_wait(&event_, 0), 0);
    EXPECT_EQ(bs_event_wait(&event_, 20), -1);
}

TEST_F(Event, ZeroTimeoutPollsAtOnce)
{
    const long long start = monotonic_ms();
    EXPECT_EQ(bs_event_wait(&event_, 0), -1);
    ASSERT_EQ(bs_event_set(&event_), 0);
    EXPECT_EQ(bs_event_wait(&event_, 0), 0);
    EXPECT_LT(monotonic_ms() - start, 5000);
}

TEST_F(Event, TimeoutWaitsItsFullTime)
{
    const long long start = monotonic_ms();
    EXPECT_EQ(bs_event_wait(&event_, 150), -1);
    EXPECT_GE(monotonic_ms() - start, 150);
}

// A deadline whose milliseconds carry into the next second must still be a
// valid absolute time; an invalid one fails the wait at once.
TEST_F(Event, DeadlineThatCrossesASecondWaitsItsFullTime)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Starting at 0.9 s into a second, the 250 ms wait ends at 1.15 s, so the nanoseconds must
    // carry.
    const timespec late_in_second = {now.tv_nsec < 900000000 ? now.tv_sec : now.tv_sec + 1, 900000000};
    ASSERT_EQ(clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &late_in_second, nullptr), 0);

    const long long start = monotonic_ms();
    EXPECT_EQ(bs_event_wait(&event_, 250), -1);
    EXPECT_GE(monotonic_ms() - start, 250);
}

TEST_F(Event, SetFromAnotherThreadReleasesTheWait)
{
    // Either order works: if the set comes first, the event stays set until the wait arrives.
    std::thread setter([this] { bs_event_set(&event_); });
    EXPECT_EQ(bs_event_wait(&event_, bs_test::kBoundMs), 0);
    setter.join();
    EXPECT_EQ(bs_event_wait(&event_, 0), -1);
}

TEST_F(Event, DestroyClearsTheCallersHandle)
{
    ASSERT_EQ(bs_event_destory(&event_), 0);
    EXPECT_EQ(event_, nullptr);
    // The first call nulled the handle, so a repeated destroy fails, and TearDown has nothing left
    // to release.
    EXPECT_EQ(bs_event_destory(&event_), -1);
}

TEST(EventNullHandle, EveryOperationFails)
{
    bs_event_t event = nullptr;
    EXPECT_EQ(bs_event_set(&event), -1);
    EXPECT_EQ(bs_event_wait(&event, 0), -1);
    EXPECT_EQ(bs_event_destory(&event), -1);
}

} // namespace
