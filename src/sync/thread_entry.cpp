// SPDX-License-Identifier: MIT
// The exported name of the thread trampoline. In a file of its own, so that
// a program linked with the static library may define a thread_func of its
// own without clashing with this one, which the library never calls.
#include "basesvc.h"
#include "sync/thread_start.h"

void *thread_func(void *param_copy)
{
    return bs_internal::run_thread(param_copy);
}
