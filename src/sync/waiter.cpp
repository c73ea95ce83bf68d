// SPDX-License-Identifier: MIT
#include "sync/waiter.h"

#include <cerrno>
#include <cstdlib>

namespace bs_internal
{

int waiter_create(uint32_t flags, uint32_t mask, xos_bit_event *&out)
{
    xos_bit_event *record = static_cast<xos_bit_event *>(malloc(sizeof *record));
    if (record == nullptr)
        return ENOMEM;
    record->flags = flags;
    record->mask = mask;
    record->reserved = 0;
    // A record whose semaphore never came up would block its waiter on
    // garbage; the wait reports why instead.
    if (sem_init(&record->sem, 0, 0) != 0) {
        const int failure = errno;
        free(record);
        return failure;
    }
    out = record;
    return 0;
}

void waiter_destroy(xos_bit_event *record)
{
    sem_destroy(&record->sem);
    free(record);
}

void waiter_drain(xos_bit_event *record)
{
    while (sem_trywait(&record->sem) == 0) {
    }
}

} // namespace bs_internal
