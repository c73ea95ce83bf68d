// SPDX-License-Identifier: MIT
#include <cerrno>
#include <cstdlib>

#include "basesvc.h"
#include "sync/mutex_attr.h"

int bs_mutex_create(const char *name, bs_mutex_t *out)
{
    (void)name;
    pthread_mutex_t *mutex = static_cast<pthread_mutex_t *>(malloc(sizeof *mutex));
    if (mutex == nullptr)
        return -1;
    // Recursive, because timer callbacks run with the timer mutex held and
    // may run or stop timers, which lock it again. A mutex that did not come
    // up recursive, or at all, would give no exclusion: refused.
    const int result = bs_internal::init_mutex(mutex, true);
    if (result != 0) {
        free(mutex);
        errno = result;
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
