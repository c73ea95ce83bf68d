// SPDX-License-Identifier: MIT
#include <cstdlib>

#include "basesvc.h"
#include "sync/thread_start.h"

namespace
{

// The policy is only reported, on the silent trace; threads start with
// whatever the attribute object holds.
void trace_sched_policy(const pthread_attr_t &attr)
{
    int policy = 0;
    pthread_attr_getschedpolicy(&attr, &policy);
    switch (policy) {
    case SCHED_OTHER:
        bs_trace("attr.SCHED_OTHER\n");
        break;
    case SCHED_FIFO:
        bs_trace("attr.SCHED_FIFO\n");
        break;
    case SCHED_RR:
        bs_trace("attr.SCHED_RR\n");
        break;
    default:
        break;
    }
}

// Library priority p is the round-robin priority max - p: 0 is the most urgent.
int posix_priority_of(int library_priority)
{
    return sched_get_priority_max(SCHED_RR) - library_priority;
}

int16_t library_priority_of(int posix_priority)
{
    return static_cast<int16_t>(sched_get_priority_max(SCHED_RR) - posix_priority);
}

// Leaves *out untouched when the parameters cannot be read, so that a caller
// never mistakes a failed read for a priority.
void read_library_priority(bs_thread_t thread, int16_t *out)
{
    int policy = 0;
    sched_param param = {};
    if (pthread_getschedparam(thread, &policy, &param) == 0)
        *out = library_priority_of(param.sched_priority);
}

} // namespace

void *bs_internal::run_thread(void *param_copy)
{
    _bsThreadParam_t *param = static_cast<_bsThreadParam_t *>(param_copy);
    param->entry(param->user_data);
    free(param);
    return nullptr;
}

int bs_thread_create(const _bsThreadParam_t *param, bs_thread_t *out)
{
    // The copy belongs to the new thread, which frees it in run_thread, so the
    // caller may reuse its record as soon as this returns.
    _bsThreadParam_t *copy = static_cast<_bsThreadParam_t *>(malloc(sizeof *copy));
    if (copy == nullptr)
        return -1;
    *copy = *param;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        free(copy);
        return -1;
    }
    // Nothing joins the thread: one that would not start detached is never
    // started, or it would never be reclaimed.
    if (pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) != 0) {
        pthread_attr_destroy(&attr);
        free(copy);
        return -1;
    }
    // A size the system refuses (below its minimum) leaves the default.
    if (copy->stack_size != 0)
        pthread_attr_setstacksize(&attr, copy->stack_size);
    trace_sched_policy(attr);
    pthread_t thread;
    const int started = pthread_create(&thread, &attr, bs_internal::run_thread, copy);
    pthread_attr_destroy(&attr);
    if (started != 0) {
        free(copy);
        return -1;
    }
    *out = thread;
    return 0;
}

int bs_thread_destroy(bs_thread_t thread)
{
    return thread == 0 ? -1 : 0;
}

int bs_thread_get_priority(bs_thread_t thread, int16_t *out)
{
    if (thread == 0)
        return -1;
    if (out != nullptr)
        read_library_priority(thread, out);
    return 0;
}

int bs_thread_set_priority(bs_thread_t thread, int16_t priority, int16_t *old_out)
{
    if (thread == 0)
        return -1;
    if (old_out != nullptr)
        read_library_priority(thread, old_out);
    // Without real-time privilege, or outside the round-robin range, the
    // system refuses and the thread keeps its scheduling; callers are not told.
    sched_param param = {};
    param.sched_priority = posix_priority_of(priority);
    pthread_setschedparam(thread, SCHED_RR, &param);
    return 0;
}

int bs_thread_get_id(bs_thread_t *out)
{
    *out = pthread_self();
    return 0;
}
