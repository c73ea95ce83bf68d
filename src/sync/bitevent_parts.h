// SPDX-License-Identifier: MIT
#ifndef BASESVC_SYNC_BITEVENT_PARTS_H
#define BASESVC_SYNC_BITEVENT_PARTS_H

#include <pthread.h>
#include <stdint.h>

#include "basesvc.h"

namespace bs_internal
{

// The members of a group, by reference. They are private in the public
// header, which keeps applications off them; the library's functions outside
// the class (and white-box tests, through the static build) reach them here.
struct bitevent_parts {
    char (&name)[16];
    pthread_mutex_t &mutex;
    bs_waiter_array &waiters;
    bs_waiter_array &free_pool;
    uint32_t &event_bits;
};

bitevent_parts bitevent_parts_of(CXosBitsetEvent &group);

} // namespace bs_internal

#endif // BASESVC_SYNC_BITEVENT_PARTS_H
