// SPDX-License-Identifier: MIT
// The least an exported lock wrapper can be: the shape of bs_mutex_lock and
// bs_mutex_unlock (a null test, the pthread call, a status of its own), in a
// shared library of its own, built as the library is. What it costs over a
// raw pthread call is what any such wrapper costs.
#include "floor.h"

FLOOR_API int floor_mutex_lock(pthread_mutex_t *mutex)
{
    if (mutex == nullptr)
        return -1;
    pthread_mutex_lock(mutex);
    return 0;
}

FLOOR_API int floor_mutex_unlock(pthread_mutex_t *mutex)
{
    if (mutex == nullptr)
        return -1;
    pthread_mutex_unlock(mutex);
    return 0;
}
