// SPDX-License-Identifier: MIT
#ifndef BASESVC_SYNC_DEADLINE_H
#define BASESVC_SYNC_DEADLINE_H

#include <semaphore.h>
#include <stdint.h>
#include <time.h>

namespace bs_internal
{

// Every timed wait in this family measures its deadline on CLOCK_MONOTONIC:
// a deadline on the wall clock would move whenever the clock is set (by
// bs_set_local_time or at boot), ending waits early or hours late.

// base + timeout_ms, normalised so that tv_nsec < 1e9. Saturates at the
// largest time_t instead of wrapping (time_t is 32-bit in the glibc 2.31
// device build).
timespec deadline_after_ms(const timespec &base, uint32_t timeout_ms);

// The monotonic clock now, plus timeout_ms. When the clock cannot be read the
// failure goes to the silent trace and the deadline is counted from zero,
// that is, it has already passed.
timespec monotonic_deadline_after_ms(uint32_t timeout_ms);

// Waits on sem until the monotonic deadline, once: an interrupted wait is not
// resumed. 0 when the semaphore was taken, else the error number (ETIMEDOUT,
// EINTR, ...).
int sem_wait_until(sem_t *sem, const timespec &deadline);

} // namespace bs_internal

#endif // BASESVC_SYNC_DEADLINE_H
