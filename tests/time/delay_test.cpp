// SPDX-License-Identifier: MIT
#include <chrono>
#include <csignal>
#include <sys/time.h>

#include <gtest/gtest.h>

#include "basesvc.h"

namespace
{
using Clock = std::chrono::steady_clock;

// The cast drops fractions, so 59.9 ms counts as 59 and a sleep that is slightly short cannot pass
// as 60.
long elapsed_ms(Clock::time_point since)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

TEST(Delay, ZeroReturnsAtOnce)
{
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(bs_delay(0), 0);
    EXPECT_LT(elapsed_ms(start), 1000);
}

TEST(Delay, SleepsAtLeastTheRequestedTime)
{
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(bs_delay(60), 0);
    const long waited = elapsed_ms(start);
    EXPECT_GE(waited, 60);
    EXPECT_LT(waited, 10000);
}

// Does nothing but has to be installed: SIGALRM's default action would end the program, and an
// ignored signal would not interrupt the sleep.
void ignore_alarm(int) {}

// An interval timer interrupts the sleep; without SA_RESTART the sleep
// reports the interruption instead of going on.
TEST(Delay, InterruptedSleepReturnsMinusOne)
{
    struct sigaction action {
    };
    action.sa_handler = ignore_alarm;
    struct sigaction previous {
    };
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    itimerval alarm_in_50ms{};
    // The interval stays zero, so the timer fires once, 50 ms into a delay of 20 seconds.
    alarm_in_50ms.it_value.tv_usec = 50000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &alarm_in_50ms, nullptr), 0);

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(bs_delay(20000), -1);
    EXPECT_LT(elapsed_ms(start), 15000);

    // Puts the earlier SIGALRM handling back for whatever runs next in this process.
    sigaction(SIGALRM, &previous, nullptr);
}
} // namespace
