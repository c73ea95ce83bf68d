// SPDX-License-Identifier: MIT
// The service thread and its expiry pass; the lock order and the event word's bits are in docs/design.md.
#include <climits>
#include <pthread.h>
#include <sys/prctl.h>

#include "basesvc.h"
#include "sync/bitevent_ops.h"
#include "timer/interval.h"
#include "timer/min_heap.h"
#include "timer/service_clock.h"
#include "timer/service_thread.h"
#include "timer/timer_lock.h"

using bs_internal::kNanosPerTick;
using bs_internal::service_time;

namespace
{
constexpr unsigned int kWaitFlags = BITEVENT_WAIT_TIMED | BITEVENT_WAIT_ANY | BITEVENT_WAIT_CLEAR;
// The kernel may defer a timed wake-up by the thread's timer slack, 50 us by
// default; the service sleeps towards exact instants and wants none.
constexpr unsigned long kTimerSlackNs = 1;

uint32_t g_pass_count = 0;

// What the service thread sleeps towards once its current pass is over: the
// key of the earliest timer, or no target while it sleeps without a limit.
// Guarded by the timer mutex: written by the pass and by a run that wakes
// the thread.
struct sleep_target {
    bool set;
    uint64_t key;
};
sleep_target g_sleep_target = {false, 0};

// The pass that is running, if any: its now, under the timer mutex.
bool g_in_pass = false;
uint64_t g_pass_ns = 0;

// Service-thread state; only that thread reads or writes it.
thread_local bool t_is_service_thread = false;
bool g_end_requested = false;

sleep_target target_of_heap()
{
    if (bs_internal::min_heap_top() == nullptr)
        return {false, 0};
    return {true, bs_internal::min_heap_key_at(0)};
}

// A periodic timer goes back into the heap before its callback runs, so the
// callback sees it running and may stop it. The push cannot need to grow the
// array, since the pop just freed a slot; were it ever to fail, the timer
// would simply stay stopped.
void rearm_if_periodic(_bsTimerId_t *timer, const service_time &now)
{
    if (timer->repeat == 0)
        return;
    const uint64_t due = now.tick + bs_internal::effective_interval(*timer);
    timer->deadline = static_cast<uint32_t>(due);
    (void)bs_internal::min_heap_push(timer, due * kNanosPerTick);
}

// Fires every timer due at now, earliest first. The root is read afresh each
// time: a callback may have run, stopped or destroyed any timer.
void fire_due_timers(const service_time &now)
{
    g_in_pass = true;
    g_pass_ns = now.ns;
    _bsTimerId_t *top = nullptr;
    while ((top = bs_internal::min_heap_top()) != nullptr && bs_internal::min_heap_key_at(0) <= now.ns) {
        bs_internal::min_heap_pop();
        rearm_if_periodic(top, now);
        if (top->callback != nullptr)
            top->callback(top, top->user_data);
        if (g_end_requested)
            break;
    }
    g_in_pass = false;
}

// Whole milliseconds from now until key, rounded up, at least 1.
int timeout_ms_until(uint64_t key, const service_time &now)
{
    if (key <= now.ns)
        return 1;
    const uint64_t ms = (key - now.ns + kNanosPerTick - 1) / kNanosPerTick;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// What a pass leaves behind: what the thread sleeps towards, taken under the
// mutex after the callbacks ran, and the same as whole milliseconds from the
// pass's now, rounded up (-1: no timer runs), which bs_timer_on_timeout
// reports.
struct pass_result {
    sleep_target target;
    int timeout_ms;
};

// One pass. A clock that cannot be read fires nothing: the thread sleeps
// towards the earliest key, which needs no reading, and the next pass tries
// again.
pass_result run_pass()
{
    __atomic_add_fetch(&g_pass_count, 1, __ATOMIC_RELAXED);
    // Callers that wait go first, before the clock is read, so standing back
    // for them does not age the pass's now.
    bs_internal::let_waiting_callers_in();
    // One reading for the whole pass: a re-armed periodic timer then lies
    // strictly after it, so the pass ends however long the callbacks take.
    service_time now{};
    const bool have_now = bs_internal::read_service_clock(now);
    bs_mutex_lock(g_bs_timer_mtx);
    if (have_now)
        fire_due_timers(now);
    g_sleep_target = target_of_heap();
    pass_result result = {g_sleep_target, -1};
    if (result.target.set)
        result.timeout_ms = have_now ? timeout_ms_until(result.target.key, now) : 1;
    bs_mutex_unlock(g_bs_timer_mtx);
    return result;
}

} // namespace

void bs_internal::reset_service_sleep()
{
    g_sleep_target = {false, 0};
}

bool bs_internal::service_wake_needed(uint64_t key)
{
    if (g_sleep_target.set && g_bs_timer_heap.count > 1 && g_sleep_target.key <= key)
        return false;
    g_sleep_target = {true, key};
    return true;
}

uint64_t bs_internal::key_for_run(uint64_t key)
{
    return g_in_pass && key <= g_pass_ns ? g_pass_ns + 1 : key;
}

bool bs_internal::on_service_thread()
{
    return t_is_service_thread;
}

void bs_internal::end_service_after_callback()
{
    g_end_requested = true;
}

uint32_t bs_internal::timer_pass_count()
{
    return __atomic_load_n(&g_pass_count, __ATOMIC_RELAXED);
}

int bs_timer_on_timeout(int *out)
{
    *out = run_pass().timeout_ms;
    return 0;
}

void *bs_internal::run_service_thread(void *unused)
{
    (void)unused;
    t_is_service_thread = true;
    g_end_requested = false;
    // Without it the wake-ups are only less exact; nothing else depends on it.
    (void)prctl(PR_SET_TIMERSLACK, kTimerSlackNs, 0, 0, 0);
    // So that ps -L, top -H, gdb and perf tell the service apart; a name is
    // only a diagnostic, and a refused one changes nothing else.
    (void)pthread_setname_np(pthread_self(), "bs-timer");
    sleep_target target = {false, 0};
    for (;;) {
        unsigned int received = 0;
        // The wait ends at the instant the earliest deadline's tick begins,
        // measured on the monotonic clock, so neither a setting of the wall
        // clock nor the time the pass took moves it.
        const timespec instant = bs_internal::monotonic_instant(target.key);
        (void)bs_internal::bitevent_wait_until(*g_bs_timer_evt, kWaitFlags, TIMER_EVT_WAKE | TIMER_EVT_STOP, &received,
                                               target.set ? &instant : nullptr);
        if ((received & TIMER_EVT_STOP) != 0)
            break;
        target = run_pass().target;
        if (g_end_requested)
            break;
    }
    bs_bitevent_set(BITEVENT_OP_OR, nullptr, g_bs_timer_evt, TIMER_EVT_STOPPED | bs_internal::kTimerEvtEnded);
    return nullptr;
}
