// SPDX-License-Identifier: MIT
#include <cstdlib>

#include "basesvc.h"

int bs_mutex_create(const char *name, bs_mutex_t *out)
{
    (void)name;
    pthread_mutex_t *mutex = static_cast<pthread_mutex_t *>(malloc(sizeof *mutex));
    if (mutex == nullptr)
        return -1;
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) {
        free(mutex);
        return -1;
    }
    // Recursive, because timer callbacks run with the timer mutex held and
    // may run or stop timers, which lock it again. A mutex that did not come
    // up recursive, or at all, would give no exclusion: refused.
    const bool made =
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 && pthread_mutex_init(mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    if (!made) {
        free(mutex);
        return -1;
    }
    *out = mutex;
    return 0;
}

int bs_mutex_destroy(bs_mutex_t mutex)
{
    if (mutex == nullptr)
        return -1;
    pthread_mutex_destroy(mutex);
    free(mutex);
    return 0;
}

int bs_mutex_lock(bs_mutex_t mutex)
{
    if (mutex == nullptr)
        return -1;
    pthread_mutex_lock(mutex);
    return 0;
}

int bs_mutex_unlock(bs_mutex_t mutex)
{
    if (mutex == nullptr)
        return -1;
    pthread_mutex_unlock(mutex);
    return 0;
}
