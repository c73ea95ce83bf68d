// SPDX-License-Identifier: MIT
// The library's own bit of the service's event word, beside the public ones: see docs/design.md.
#ifndef BASESVC_TIMER_SERVICE_THREAD_H
#define BASESVC_TIMER_SERVICE_THREAD_H

#include <cstdint>

namespace bs_internal
{
// Set by the service thread together with TIMER_EVT_STOPPED, in its last touch
// of the group. A stop consumes TIMER_EVT_STOPPED; this bit is never cleared,
// so teardown can always wait for the thread's end before it destroys the
// mutex and the group.
constexpr unsigned int kTimerEvtEnded = 0x8u;

// Whether bs_timer_run must wake the service thread for a timer just pushed
// with this key: only when the thread sleeps without a limit or towards a
// later key, or when the timer is the only one running (the sleep may then
// date from another tick scale, see tick_offset.h). A wake makes this key the
// one slept towards, so that runs before the thread's pass do not wake it
// again. Call with the timer mutex held.
bool service_wake_needed(uint64_t key);

// Forgets what an earlier service's thread slept towards, so that the first
// run wakes the new thread. Called by init before it starts the thread and
// while no other thread uses the timer functions. Only there: a thread that
// forgot for itself would forget a wake a run had just recorded, and every run
// until its first pass would wake it once more.
void reset_service_sleep();

// The key a timer run now gets, given the key of its deadline. A timer run by
// a callback is never due in the pass that is running: it fires in the next
// one, so a callback that runs its own timer with interval 0 fires once per
// pass and the pass ends. Call with the timer mutex held.
uint64_t key_for_run(uint64_t key);

// True on the service thread, where a callback runs.
bool on_service_thread();

// Makes the pass that is running stop after the current callback, and the
// service thread end when it returns: a stop asked for from a callback.
void end_service_after_callback();

// The service thread's entry. bs_timer_global_init starts the thread here,
// not at the exported bs_timer_thread_func, so an application's function of
// that name cannot take the service thread's place.
void *run_service_thread(void *unused);

// Expiry passes run since the library was loaded; tests use it to see that
// the service thread wakes only when there is something to do.
uint32_t timer_pass_count();
} // namespace bs_internal

#endif
