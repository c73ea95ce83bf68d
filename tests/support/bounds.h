// SPDX-License-Identifier: MIT
// How long the tests wait, named once for the whole suite, and the one way to
// wait for something another thread or process makes true.
#ifndef BASESVC_TESTS_SUPPORT_BOUNDS_H
#define BASESVC_TESTS_SUPPORT_BOUNDS_H

#include <chrono>
#include <ctime>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace bs_test
{
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Bound on every wait for something that must happen: generous, so that a
// loaded machine or an emulator never flakes, yet a hang fails one test.
constexpr std::chrono::seconds kBound{20};
constexpr long kBoundMs = std::chrono::duration_cast<milliseconds>(kBound).count();
// How long a test watches for something that must not happen.
constexpr milliseconds kQuiet{300};
constexpr long kQuietMs = kQuiet.count();
// Bound on a case run in a child process, which may do many bounded waits.
constexpr std::chrono::seconds kChildBound{30};

// The monotonic clock in milliseconds, read by a system call of its own: a
// test that replaces clock_gettime to count or fail the library's calls
// neither sees nor disturbs this reading.
inline long long monotonic_ms()
{
#if defined(SYS_clock_gettime64)
    struct {
        long long seconds;
        long long nanoseconds;
    } now{};
    syscall(SYS_clock_gettime64, CLOCK_MONOTONIC, &now);
    return now.seconds * 1000 + now.nanoseconds / 1000000;
#else
    timespec now{};
    syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
#endif
}

// Polls a condition that another thread makes true; false if it is still
// false after bound_ms. It yields at first, so that a quick condition is seen
// at once, then pauses a millisecond between polls, so that a long wait under
// emulation does not take a processor from the threads it waits for.
template <typename Condition> bool eventually(Condition condition, long bound_ms = kBoundMs)
{
    const long long start = monotonic_ms();
    while (!condition()) {
        const long long waited = monotonic_ms() - start;
        if (waited > bound_ms)
            return false;
        if (waited < 1)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}
} // namespace bs_test

#endif
