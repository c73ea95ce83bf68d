// SPDX-License-Identifier: MIT
// The exported name of the service thread's body. In a file of its own, so
// that a program linked with the static library may define a
// bs_timer_thread_func of its own without clashing with this one, which the
// library never calls.
#include "basesvc.h"
#include "timer/service_thread.h"

void *bs_timer_thread_func(void *unused)
{
    return bs_internal::run_service_thread(unused);
}
