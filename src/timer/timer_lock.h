// SPDX-License-Identifier: MIT
#ifndef BASESVC_TIMER_TIMER_LOCK_H
#define BASESVC_TIMER_TIMER_LOCK_H

#include <pthread.h>

#include "basesvc.h"

// Fair access to the timer mutex. The service thread may run passes back to
// back (a callback that runs a timer of interval 0 asks for exactly that);
// a plain mutex would then go to the service thread again and again, since it
// re-locks within a microsecond while a woken waiter takes far longer to be
// scheduled, and a thread calling bs_timer_stop could wait for ever.
namespace bs_internal
{
// lock_timer_as_caller once its try found the mutex taken: counts the caller
// until it gets it.
void lock_timer_when_taken();

// Locks the timer mutex for a caller other than the service thread's pass
// (callbacks included: the mutex is recursive). A caller that finds it taken
// is counted until it gets it. Inline: the uncontended path costs one try,
// like a plain lock, in the caller's own frame.
inline void lock_timer_as_caller()
{
    if (pthread_mutex_trylock(g_bs_timer_mtx) != 0)
        lock_timer_when_taken();
}

// Called by the service thread before it locks the mutex for a pass: while
// counted callers wait, it stands back until one of them got the mutex
// (bounded, so a caller that is slow to be scheduled stalls no pass for long).
void let_waiting_callers_in();
} // namespace bs_internal

#endif
