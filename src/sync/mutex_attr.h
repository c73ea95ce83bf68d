// SPDX-License-Identifier: MIT
#ifndef BASESVC_SYNC_MUTEX_ATTR_H
#define BASESVC_SYNC_MUTEX_ATTR_H

#include <pthread.h>

// Every mutex the library creates is set up here, so that they all share one
// locking protocol: the default one, or priority inheritance when the library
// is built with BASESVC_PRIORITY_INHERITANCE.
namespace bs_internal
{
// Whether this build's mutexes inherit priority.
bool mutexes_inherit_priority();

// Initialises *mutex, recursive or not, with this build's protocol. 0, or the
// error number of the first call that failed; *mutex is then left as it was.
int init_mutex(pthread_mutex_t *mutex, bool recursive);
} // namespace bs_internal

#endif
