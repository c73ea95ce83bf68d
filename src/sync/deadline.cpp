// SPDX-License-Identifier: MIT
#include "sync/deadline.h"

#include <cerrno>
#include <limits>

#include "basesvc.h"

namespace bs_internal
{

namespace
{
// Turns a relative timeout into an absolute monotonic deadline and waits on a semaphore until
// then. Because the deadline is fixed before the wait starts, any delay between the two steps uses
// up part of the timeout.
constexpr long kNanosPerSecond = 1000000000L;
constexpr long kNanosPerMilli = 1000000L;
constexpr uint32_t kMillisPerSecond = 1000;
} // namespace

timespec deadline_after_ms(const timespec &base, uint32_t timeout_ms)
{
    constexpr time_t kLatest = std::numeric_limits<time_t>::max();
    const time_t seconds = static_cast<time_t>(timeout_ms / kMillisPerSecond);
    timespec deadline = base;
    // With base.tv_nsec below 1e9 the sum stays under 2e9, which fits a 32-bit long: 1.7 s plus
    // 2500 ms gives 1.2e9 here, then 4.2 s.
    deadline.tv_nsec += static_cast<long>(timeout_ms % kMillisPerSecond) * kNanosPerMilli;
    // Each part is below one second, so one carry is enough.
    const time_t carry = deadline.tv_nsec >= kNanosPerSecond ? 1 : 0;
    deadline.tv_nsec -= carry * kNanosPerSecond;
    // Compared by subtraction, since adding first could overflow time_t.
    if (deadline.tv_sec > kLatest - seconds - carry) {
        deadline.tv_sec = kLatest;
        deadline.tv_nsec = kNanosPerSecond - 1;
        return deadline;
    }
    deadline.tv_sec += seconds + carry;
    return deadline;
}

timespec monotonic_deadline_after_ms(uint32_t timeout_ms)
{
    timespec now = {0, 0};
    if (clock_gettime(CLOCK_MONOTONIC, &now) == -1) {
        bs_trace("clock_gettime:: errno = %d\n", errno);
        now = {0, 0};
    }
    return deadline_after_ms(now, timeout_ms);
}

int sem_wait_until(sem_t *sem, const timespec &deadline)
{
    if (sem_clockwait(sem, CLOCK_MONOTONIC, &deadline) == 0)
        return 0;
    return errno;
}

} // namespace bs_internal
