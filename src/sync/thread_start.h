// SPDX-License-Identifier: MIT
#ifndef BASESVC_SYNC_THREAD_START_H
#define BASESVC_SYNC_THREAD_START_H

namespace bs_internal
{
// The start routine of every thread the library starts: runs the entry of
// the thread's parameter copy, frees the copy, returns null. pthread_create
// gets this one, not the exported thread_func: an application may well
// define a function of that common name, which must not replace it.
void *run_thread(void *param_copy);
} // namespace bs_internal

#endif
