// SPDX-License-Identifier: MIT
// Start-up and teardown of the timer service; the order of teardown and the event word's bits are in docs/design.md.
#include <cstdint>

#include "basesvc.h"
#include "timer/min_heap.h"
#include "timer/service_thread.h"
#include "timer/timer_memory.h"

// The handles read all bits set until the first init, and keep their last
// values after teardown: g_bs_timer_inited, never a handle, tells whether the
// service is up.
bs_mutex_t g_bs_timer_mtx = reinterpret_cast<bs_mutex_t>(~uintptr_t{0});
CXosBitsetEvent *g_bs_timer_evt = reinterpret_cast<CXosBitsetEvent *>(~uintptr_t{0});
bs_thread_t g_bs_timer_thr = ~bs_thread_t{0};
int g_bs_timer_inited = 0;

namespace
{
constexpr int16_t kServiceThreadPriority = 3;
constexpr unsigned int kStopAckTimeoutMs = 2000;

int start_service_thread()
{
    const _bsThreadParam_t param = {bs_internal::run_service_thread, 0, kServiceThreadPriority, nullptr};
    return bs_thread_create(&param, &g_bs_timer_thr);
}

// Asks the thread to end (again, if a stop already did) and waits without a
// time limit: the mutex and the group must outlive the thread's last use.
void wait_for_service_thread_end()
{
    bs_bitevent_set(BITEVENT_OP_OR, nullptr, g_bs_timer_evt, TIMER_EVT_STOP);
    unsigned int received = 0;
    // A wait interrupted by a signal is simply waited again.
    while (bs_bitevent_wait(BITEVENT_WAIT_ANY, &received, g_bs_timer_evt, bs_internal::kTimerEvtEnded,
                            BITEVENT_WAIT_FOREVER) != 0) {
    }
}

void free_running_timers()
{
    while (_bsTimerId_t *timer = bs_internal::min_heap_pop())
        bs_internal::g_timer_memory.release(timer);
    bs_internal::min_heap_release();
}
} // namespace

int bs_timer_global_init(void)
{
    if (g_bs_timer_inited != 0)
        return 0;
    // A half-done init is undone and the service stays down, so create and
    // run keep refusing rather than touching a missing mutex or group.
    if (bs_mutex_create("timer_mtx", &g_bs_timer_mtx) != 0)
        return 0;
    if (bs_bitevent_create("timer_evt", &g_bs_timer_evt) != 0) {
        bs_mutex_destroy(g_bs_timer_mtx);
        return 0;
    }
    bs_internal::reset_service_sleep();
    if (start_service_thread() != 0) {
        bs_bitevent_destory(g_bs_timer_evt);
        bs_mutex_destroy(g_bs_timer_mtx);
        return 0;
    }
    g_bs_timer_inited = 1;
    return 0;
}

int bs_timer_global_start(void)
{
    return 0;
}

int bs_timer_global_stop(void)
{
    if (g_bs_timer_inited == 0)
        return 0;
    bs_bitevent_set(BITEVENT_OP_OR, nullptr, g_bs_timer_evt, TIMER_EVT_STOP);
    // A callback cannot wait for its own thread to end: the stop takes effect
    // when the callback returns, and no later timer fires.
    if (bs_internal::on_service_thread()) {
        bs_internal::end_service_after_callback();
        return 0;
    }
    unsigned int received = 0;
    (void)bs_bitevent_wait(BITEVENT_WAIT_TIMED | BITEVENT_WAIT_ANY | BITEVENT_WAIT_CLEAR, &received, g_bs_timer_evt,
                           TIMER_EVT_STOPPED, kStopAckTimeoutMs);
    return 0;
}

int bs_timer_global_uninit(void)
{
    if (g_bs_timer_inited == 0)
        return 0;
    // Teardown waits for the service thread's end and destroys the mutex that
    // the calling callback holds: from a callback it is refused.
    if (bs_internal::on_service_thread())
        return -1;
    wait_for_service_thread_end();
    free_running_timers();
    bs_mutex_destroy(g_bs_timer_mtx);
    bs_bitevent_destory(g_bs_timer_evt);
    bs_thread_destroy(g_bs_timer_thr);
    g_bs_timer_inited = 0;
    return 0;
}
