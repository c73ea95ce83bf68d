// SPDX-License-Identifier: MIT
// Timer operations under the timer mutex, which comes before the group's mutex: see docs/design.md.
#include <cstdlib>
#include <new>

#include "basesvc.h"
#include "timer/interval.h"
#include "timer/min_heap.h"
#include "timer/service_clock.h"
#include "timer/service_thread.h"
#include "timer/timer_lock.h"
#include "timer/timer_memory.h"

bs_internal::timer_memory bs_internal::g_timer_memory = {realloc, free};

int bs_timer_create(const _bsTimerParam_t *param, _bsTimerId_t **out)
{
    if (out == nullptr || param == nullptr || g_bs_timer_inited == 0)
        return -1;
    *out = nullptr;
    void *block = bs_internal::g_timer_memory.reallocate(nullptr, sizeof(_bsTimerId_t));
    if (block == nullptr)
        return -1;
    *out = new (block) _bsTimerId_t{-1, 0, param->interval, param->repeat, param->user_data, param->callback};
    return 0;
}

int bs_timer_run(_bsTimerId_t *timer)
{
    if (timer == nullptr || g_bs_timer_inited == 0)
        return -1;
    bs_internal::lock_timer_as_caller();
    // The interval counts from the time the mutex was had. A timer is never
    // armed from a time the service did not read; a running timer then keeps
    // running as it was.
    const uint64_t now = bs_internal::read_service_tick();
    if (now == bs_internal::kNoTick) {
        bs_mutex_unlock(g_bs_timer_mtx);
        return -1;
    }
    // Running a running timer restarts it: the heap never holds it twice.
    bs_internal::min_heap_erase(timer);
    const uint64_t due = now + bs_internal::effective_interval(*timer);
    timer->deadline = static_cast<uint32_t>(due);
    const uint64_t key = bs_internal::key_for_run(due * bs_internal::kNanosPerTick);
    const int result = bs_internal::min_heap_push(timer, key);
    // The wake is set under the timer mutex (the group's lock nests inside
    // it); the service thread then recomputes its sleep for the new deadline.
    // A thread already sleeping towards an earlier deadline is left alone:
    // its pass then will see this timer and sleep again towards it.
    if (result == 0 && bs_internal::service_wake_needed(key))
        bs_bitevent_set(BITEVENT_OP_OR, nullptr, g_bs_timer_evt, TIMER_EVT_WAKE);
    bs_mutex_unlock(g_bs_timer_mtx);
    return result;
}

int bs_timer_stop(_bsTimerId_t *timer)
{
    if (timer == nullptr || g_bs_timer_inited == 0)
        return 0;
    // The service thread is not woken: at worst it wakes for the stopped
    // timer's deadline, finds nothing due and sleeps again.
    bs_internal::lock_timer_as_caller();
    bs_internal::min_heap_erase(timer);
    bs_mutex_unlock(g_bs_timer_mtx);
    return 0;
}

int bs_timer_destory(_bsTimerId_t *timer)
{
    if (timer == nullptr || g_bs_timer_inited == 0)
        return 0;
    // A record still in the heap would be left dangling there.
    bs_timer_stop(timer);
    bs_internal::g_timer_memory.release(timer);
    return 0;
}
