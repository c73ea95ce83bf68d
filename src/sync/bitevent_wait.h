// SPDX-License-Identifier: MIT
#ifndef BASESVC_SYNC_BITEVENT_WAIT_H
#define BASESVC_SYNC_BITEVENT_WAIT_H

#include <time.h>

#include "basesvc.h"

namespace bs_internal
{

// CXosBitsetEvent::wait_event with an absolute CLOCK_MONOTONIC deadline in
// place of a timeout: the wait gives up at that instant however long ago it
// was computed. A null deadline waits without one. flags are those of
// wait_event; BITEVENT_WAIT_TIMED does not matter here.
int bitevent_wait_until(CXosBitsetEvent &group, unsigned int flags, unsigned int mask, unsigned int *out,
                        const timespec *deadline);

} // namespace bs_internal

#endif // BASESVC_SYNC_BITEVENT_WAIT_H
