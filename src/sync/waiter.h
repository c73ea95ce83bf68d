// SPDX-License-Identifier: MIT
#ifndef BASESVC_SYNC_WAITER_H
#define BASESVC_SYNC_WAITER_H

#include <semaphore.h>
#include <stdint.h>

// One waiting thread of an event-flag group. Owned by its group: it sits in
// the group's waiters while its thread waits, in the free pool otherwise, and
// is released only by CXosBitsetEvent::close(). flags and mask are guarded by
// the group's mutex; sem is posted only under that mutex.
struct xos_bit_event {
    uint32_t flags;
    uint32_t mask;
    uint32_t reserved;
    sem_t sem;
};

namespace bs_internal
{

// A record with the given wait, reserved 0 and an unposted semaphore, into
// out: 0, or the error number (ENOMEM, or sem_init's) with out untouched.
int waiter_create(uint32_t flags, uint32_t mask, xos_bit_event *&out);
void waiter_destroy(xos_bit_event *record);
// Takes every pending post back, so that a record returning to the free pool
// cannot wake its next wait before a set does.
void waiter_drain(xos_bit_event *record);

} // namespace bs_internal

#endif // BASESVC_SYNC_WAITER_H
