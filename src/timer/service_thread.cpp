#include "basesvc.h"
#include "timer/interval.h"
#include "timer/min_heap.h"
#include "timer/service_thread.h"
#include "timer/tick_compare.h"

namespace
{
constexpr unsigned int kWaitFlags = BITEVENT_WAIT_TIMED | BITEVENT_WAIT_ANY | BITEVENT_WAIT_CLEAR;

uint32_t g_pass_count = 0;

// The deadline the service thread sleeps towards once its current pass is
// over; no target while it sleeps without a limit. Guarded by the timer
// mutex: written by the pass and by a run that wakes the thread.
bool g_has_sleep_target = false;
uint32_t g_sleep_target = 0;

void set_sleep_target(const _bsTimerId_t *earliest)
{
    g_has_sleep_target = earliest != nullptr;
    g_sleep_target = earliest != nullptr ? earliest->deadline : 0;
}

// A periodic timer goes back into the heap before its callback runs, so the
// callback sees it running and may stop it. The push cannot need to grow the
// array, since the pop just freed a slot; were it ever to fail, the timer
// would simply stay stopped.
void rearm_if_periodic(_bsTimerId_t *timer, uint32_t now)
{
    if (timer->repeat == 0)
        return;
    timer->deadline = now + bs_internal::effective_interval(*timer);
    (void)bs_internal::bs_min_heap_push(timer);
}
} // namespace

bool bs_internal::service_wake_needed(uint32_t deadline)
{
    if (g_has_sleep_target && g_bs_timer_heap.count > 1 && !tick_is_after(g_sleep_target, deadline))
        return false;
    g_has_sleep_target = true;
    g_sleep_target = deadline;
    return true;
}

uint32_t bs_internal::timer_pass_count()
{
    return __atomic_load_n(&g_pass_count, __ATOMIC_RELAXED);
}

int bs_timer_on_timeout(int *out)
{
    __atomic_add_fetch(&g_pass_count, 1, __ATOMIC_RELAXED);
    *out = -1;
    // One reading for the whole pass: a re-armed periodic timer then lies
    // strictly after it, so the pass ends however long the callbacks take.
    const uint32_t now = bs_get_tick_count();
    bs_mutex_lock(g_bs_timer_mtx);
    // The root is read afresh each time: a callback may have run, stopped or
    // destroyed any timer.
    _bsTimerId_t *top = nullptr;
    while ((top = bs_internal::bs_min_heap_top()) != nullptr) {
        if (bs_internal::tick_is_after(top->deadline, now)) {
            *out = static_cast<int>(top->deadline - now);
            break;
        }
        bs_internal::bs_min_heap_pop();
        rearm_if_periodic(top, now);
        if (top->callback != nullptr)
            top->callback(top, top->user_data);
    }
    set_sleep_target(top);
    bs_mutex_unlock(g_bs_timer_mtx);
    return 0;
}

void *bs_timer_thread_func(void *unused)
{
    (void)unused;
    int timeout = -1; // no timer yet: sleep until woken
    // A run made before this point already set the wake bit, so forgetting
    // its target loses nothing; a run made after it wakes the thread.
    bs_mutex_lock(g_bs_timer_mtx);
    set_sleep_target(nullptr);
    bs_mutex_unlock(g_bs_timer_mtx);
    for (;;) {
        unsigned int received = 0;
        // -1 converts to BITEVENT_WAIT_FOREVER; every other timeout the pass
        // hands back lies between 1 and 2^31 - 1 ms.
        (void)bs_bitevent_wait(kWaitFlags, &received, g_bs_timer_evt, TIMER_EVT_WAKE | TIMER_EVT_STOP,
                               static_cast<unsigned int>(timeout));
        if ((received & TIMER_EVT_STOP) != 0)
            break;
        bs_timer_on_timeout(&timeout);
    }
    bs_bitevent_set(BITEVENT_OP_OR, nullptr, g_bs_timer_evt, TIMER_EVT_STOPPED | bs_internal::kTimerEvtEnded);
    return nullptr;
}
