// SPDX-License-Identifier: MIT
// Timed waits must not depend on the wall clock. This program replaces
// clock_gettime for itself and the library linked into it, so the tests can
// move the wall clock, or break the monotonic one, without touching the
// machine.
#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <time.h>

#include "basesvc.h"
#include "support/time_abi.h"
#include "sync_test_support.h"

using bs_test::monotonic_ms;

namespace
{

constexpr time_t kWallClockShiftSeconds = -3600;

std::atomic<bool> g_wall_clock_shifted{false};
thread_local int t_monotonic_failures_to_inject = 0;
thread_local int t_wall_clock_reads = 0;

using clock_gettime_fn = int (*)(clockid_t, timespec *);

clock_gettime_fn real_clock_gettime()
{
    static const clock_gettime_fn real =
        reinterpret_cast<clock_gettime_fn>(dlsym(RTLD_NEXT, BS_TEST_OWN_ENTRY(clock_gettime, __clock_gettime64)));
    return real;
}

} // namespace

extern "C" int clock_gettime(clockid_t clock, timespec *now) noexcept
{
    if (clock == CLOCK_MONOTONIC && t_monotonic_failures_to_inject > 0) {
        --t_monotonic_failures_to_inject;
        errno = EINVAL;
        return -1;
    }
    const int result = real_clock_gettime()(clock, now);
    if (clock == CLOCK_REALTIME) {
        ++t_wall_clock_reads;
        if (g_wall_clock_shifted.load())
            now->tv_sec += kWallClockShiftSeconds;
    }
    return result;
}

BS_TEST_ANSWER_OTHER_CLOCK_GETTIME()

namespace
{

// The wall clock reads an hour behind the kernel's for the whole test: a
// deadline counted on it would already have passed.
class WallClockAnHourBehind : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_wall_clock_shifted.store(true);
        t_wall_clock_reads = 0;
    }

    void TearDown() override
    {
        g_wall_clock_shifted.store(false);
        EXPECT_EQ(t_wall_clock_reads, 0) << "a wait read the wall clock";
    }
};

TEST_F(WallClockAnHourBehind, EventWaitLastsItsTimeout)
{
    bs_event_t event = nullptr;
    ASSERT_EQ(bs_event_create("e", &event), 0);
    const long long start = monotonic_ms();
    EXPECT_EQ(bs_event_wait(&event, 200), -1);
    EXPECT_GE(monotonic_ms() - start, 200);
    bs_event_destory(&event);
}

TEST_F(WallClockAnHourBehind, GroupWaitLastsItsTimeout)
{
    CXosBitsetEvent group("g");
    unsigned int out = 1;
    const long long start = monotonic_ms();
    EXPECT_EQ(group.wait_event(BITEVENT_WAIT_TIMED, 0x1, &out, 200), BITEVENT_ERR_TIMEOUT);
    EXPECT_GE(monotonic_ms() - start, 200);
    EXPECT_EQ(out, 0u);
}

// An unreadable clock leaves a deadline counted from zero, which has passed:
// the wait gives up at once instead of waiting its timeout.
TEST(UnreadableMonotonicClock, EventWaitOnlyPolls)
{
    bs_event_t event = nullptr;
    ASSERT_EQ(bs_event_create("e", &event), 0);
    const long long start = monotonic_ms();
    t_monotonic_failures_to_inject = 1;
    EXPECT_EQ(bs_event_wait(&event, 10000), -1);
    EXPECT_EQ(t_monotonic_failures_to_inject, 0);
    EXPECT_LT(monotonic_ms() - start, 5000);

    bs_event_set(&event);
    t_monotonic_failures_to_inject = 1;
    EXPECT_EQ(bs_event_wait(&event, 10000), 0);
    bs_event_destory(&event);
}

TEST(UnreadableMonotonicClock, GroupWaitTimesOutAtOnce)
{
    CXosBitsetEvent group("g");
    unsigned int out = 1;
    const long long start = monotonic_ms();
    t_monotonic_failures_to_inject = 1;
    EXPECT_EQ(group.wait_event(BITEVENT_WAIT_TIMED, 0x1, &out, 10000), BITEVENT_ERR_TIMEOUT);
    EXPECT_EQ(t_monotonic_failures_to_inject, 0);
    EXPECT_LT(monotonic_ms() - start, 5000);
}

} // namespace
