// SPDX-License-Identifier: MIT
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <time.h>

#include "sync/deadline.h"

using bs_internal::deadline_after_ms;
using bs_internal::monotonic_deadline_after_ms;

namespace
{

// Checks the arithmetic that turns a millisecond timeout into an absolute timespec: carrying into
// seconds, agreement with plain nanosecond sums, saturation at the end of time_t, and the choice
// of clock. The first three give deadline_after_ms a fixed base; the last brackets
// monotonic_deadline_after_ms between two clock readings.
constexpr int64_t kNanosPerSecond = 1000000000;

// The result fits only while the seconds stay below about 9.2 billion, so the saturation cases
// compare the two fields separately instead.
int64_t nanos_of(const timespec &t)
{
    return static_cast<int64_t>(t.tv_sec) * kNanosPerSecond + t.tv_nsec;
}

struct DeadlineCase {
    timespec base;
    uint32_t timeout_ms;
    timespec expected;
};

TEST(Deadline, AddsMillisecondsAndCarriesIntoSeconds)
{
    // For base 5.9 s and 1999 ms, the whole second gives 6 and 900 + 999 = 1899 ms carries once
    // more, ending at 7 s and 899 ms.
    const DeadlineCase cases[] = {
        {{0, 0}, 0, {0, 0}},
        {{5, 0}, 999, {5, 999000000}},
        {{5, 1000000}, 999, {6, 0}},
        {{5, 900000000}, 1999, {7, 899000000}},
        {{5, 999999999}, 1, {6, 999999}},
        {{100, 0}, 0xFFFFFFFFu, {100 + 4294967, 295000000}},
        {{100, 800000000}, 0x80000000u, {100 + 2147484, 448000000}},
    };
    for (const DeadlineCase &c : cases) {
        const timespec got = deadline_after_ms(c.base, c.timeout_ms);
        EXPECT_EQ(got.tv_sec, c.expected.tv_sec) << c.timeout_ms;
        EXPECT_EQ(got.tv_nsec, c.expected.tv_nsec) << c.timeout_ms;
    }
}

TEST(Deadline, MatchesNanosecondArithmeticOnRandomInputs)
{
    // A fixed seed makes a failing index repeatable.
    std::mt19937 random(20240521);
    // Bases up to a billion seconds keep the nanosecond sums near 10^18, within int64_t.
    std::uniform_int_distribution<int64_t> seconds(0, 1000000000);
    std::uniform_int_distribution<long> nanos(0, kNanosPerSecond - 1);
    std::uniform_int_distribution<uint32_t> timeouts;
    for (int i = 0; i < 100000; ++i) {
        const timespec base = {static_cast<time_t>(seconds(random)), nanos(random)};
        const uint32_t timeout_ms = timeouts(random);
        const timespec got = deadline_after_ms(base, timeout_ms);
        ASSERT_EQ(nanos_of(got), nanos_of(base) + int64_t{timeout_ms} * 1000000) << i;
        ASSERT_GE(got.tv_nsec, 0);
        ASSERT_LT(got.tv_nsec, kNanosPerSecond);
    }
}

// The latest representable time is still a deadline of its own; only a sum
// past it saturates, to its last nanosecond.
TEST(Deadline, SaturatesOnlyPastTheLatestRepresentableTime)
{
    constexpr time_t kLatest = std::numeric_limits<time_t>::max();
    // From kLatest - 5, 5000 ms lands exactly on kLatest and is kept; from kLatest - 4 it is one
    // second too far and saturates. A carry from the nanoseconds alone can also overflow, as with
    // 1 ms plus 999 ms at kLatest.
    const DeadlineCase cases[] = {
        {{kLatest - 5, 0}, 5000, {kLatest, 0}},
        {{kLatest - 5, 0}, 4999, {kLatest - 1, 999000000}},
        {{kLatest - 1, 600000000}, 400, {kLatest, 0}},
        {{kLatest, 0}, 999, {kLatest, 999000000}},
        {{kLatest - 5, 1000000}, 5000, {kLatest, 1000000}},
        {{kLatest - 4, 0}, 5000, {kLatest, kNanosPerSecond - 1}},
        {{kLatest, 1000000}, 999, {kLatest, kNanosPerSecond - 1}},
        {{kLatest - 1, 999000000}, 0xFFFFFFFFu, {kLatest, kNanosPerSecond - 1}},
    };
    for (const DeadlineCase &c : cases) {
        const timespec got = deadline_after_ms(c.base, c.timeout_ms);
        EXPECT_EQ(got.tv_sec, c.expected.tv_sec) << c.base.tv_nsec << " + " << c.timeout_ms;
        EXPECT_EQ(got.tv_nsec, c.expected.tv_nsec) << c.base.tv_nsec << " + " << c.timeout_ms;
    }
}

TEST(Deadline, CountsFromTheMonotonicClock)
{
    timespec before;
    timespec after;
    clock_gettime(CLOCK_MONOTONIC, &before);
    // The call reads the clock somewhere between before and after, so its result must lie between
    // those two readings plus 2500 ms.
    const timespec got = monotonic_deadline_after_ms(2500);
    clock_gettime(CLOCK_MONOTONIC, &after);
    EXPECT_GE(nanos_of(got), nanos_of(before) + int64_t{2500} * 1000000);
    EXPECT_LE(nanos_of(got), nanos_of(after) + int64_t{2500} * 1000000);
}

} // namespace
