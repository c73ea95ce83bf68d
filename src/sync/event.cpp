// SPDX-License-Identifier: MIT
#include <cstdlib>

#include "basesvc.h"
#include "sync/deadline.h"

int bs_event_create(const char *name, bs_event_t *out)
{
    (void)name;
    sem_t *sem = static_cast<sem_t *>(malloc(sizeof *sem));
    if (sem == nullptr)
        return -1;
    if (sem_init(sem, 0, 0) == -1) {
        free(sem);
        return -1;
    }
    *out = sem;
    return 0;
}

int bs_event_destory(bs_event_t *event)
{
    if (*event == nullptr)
        return -1;
    sem_destroy(*event);
    free(*event);
    *event = nullptr;
    return 0;
}

// Posting only while the count is not positive makes the event auto-reset:
// repeated sets release one wait. The read and the post are two steps, so two
// racing sets may still leave a count of 2.
int bs_event_set(bs_event_t *event)
{
    if (*event == nullptr)
        return -1;
    int value = 0;
    if (sem_getvalue(*event, &value) == -1)
        return 0;
    if (value <= 0)
        sem_post(*event);
    return 0;
}

int bs_event_wait(bs_event_t *event, unsigned int timeout_ms)
{
    if (*event == nullptr)
        return -1;
    const timespec deadline = bs_internal::monotonic_deadline_after_ms(timeout_ms);
    return bs_internal::sem_wait_until(*event, deadline) == 0 ? 0 : -1;
}
