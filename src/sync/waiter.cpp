#include "sync/waiter.h"

#include <cstdlib>

namespace bs_internal
{

xos_bit_event *waiter_create(uint32_t flags, uint32_t mask)
{
    xos_bit_event *record = static_cast<xos_bit_event *>(malloc(sizeof *record));
    if (record == nullptr)
        return nullptr;
    record->flags = flags;
    record->mask = mask;
    record->reserved = 0;
    sem_init(&record->sem, 0, 0);
    return record;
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
