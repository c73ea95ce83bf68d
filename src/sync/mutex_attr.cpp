// SPDX-License-Identifier: MIT
#include "sync/mutex_attr.h"

namespace
{
#ifdef BASESVC_PRIORITY_INHERITANCE
constexpr bool kInheritPriority = true;
#else
constexpr bool kInheritPriority = false;
#endif

int set_up(pthread_mutexattr_t &attr, bool recursive)
{
    if (recursive) {
        const int result = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        if (result != 0)
            return result;
    }
    // A holder then runs at the priority of the most urgent thread it blocks,
    // so a thread of middle priority cannot keep it, and with it the waiter,
    // off the CPU.
    return kInheritPriority ? pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT) : 0;
}
} // namespace

bool bs_internal::mutexes_inherit_priority()
{
    return kInheritPriority;
}

int bs_internal::init_mutex(pthread_mutex_t *mutex, bool recursive)
{
    pthread_mutexattr_t attr;
    int result = pthread_mutexattr_init(&attr);
    if (result != 0)
        return result;
    // A mutex that did not get every attribute asked for is not made at all:
    // it would not be recursive, or would not inherit priority, and its users
    // rely on both.
    result = set_up(attr, recursive);
    if (result == 0)
        result = pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return result;
}
