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

// Expiry passes run since the library was loaded; tests use it to see that
// the service thread wakes only when there is something to do.
uint32_t timer_pass_count();
} // namespace bs_internal

#endif
