// SPDX-License-Identifier: MIT
#include "timer/timer_lock.h"

#include <sched.h>

#include "basesvc.h"
#include "timer/service_clock.h"

namespace
{
// How long a pass stands back at most for callers that wait.
constexpr uint64_t kLongestStandBackNs = 2000000u;

uint32_t g_waiting_callers = 0;
// Grows with each counted caller that gets the mutex. It is only compared for equality with an
// earlier value, so its wrap does no harm.
uint32_t g_admitted_callers = 0;

uint32_t load(const uint32_t &counter)
{
    return __atomic_load_n(&counter, __ATOMIC_ACQUIRE);
}
} // namespace

void bs_internal::lock_timer_when_taken()
{
    __atomic_add_fetch(&g_waiting_callers, 1, __ATOMIC_ACQ_REL);
    bs_mutex_lock(g_bs_timer_mtx);
    // Both counters change while the mutex is held, after the lock succeeded, so a caller still
    // blocked is seen as waiting.
    __atomic_sub_fetch(&g_waiting_callers, 1, __ATOMIC_ACQ_REL);
    __atomic_add_fetch(&g_admitted_callers, 1, __ATOMIC_ACQ_REL);
}

void bs_internal::let_waiting_callers_in()
{
    if (load(g_waiting_callers) == 0)
        return;
    const uint32_t admitted = load(g_admitted_callers);
    service_time start{};
    if (!read_service_clock(start))
        return;
    // One admission since the snapshot ends the wait, even if other callers still queue; they are
    // considered again before the next pass.
    while (load(g_waiting_callers) != 0 && load(g_admitted_callers) == admitted) {
        service_time now{};
        if (!read_service_clock(now) || now.ns - start.ns > kLongestStandBackNs)
            return;
        sched_yield();
    }
}
