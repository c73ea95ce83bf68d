// SPDX-License-Identifier: MIT
#include "basesvc.h"
#include "core/object_memory.h"
#include "sync/bitevent_ops.h"

// While this is null it matches no group, so trace_designated prints nothing.
CXosBitsetEvent *gg_nit_event_hand = nullptr;

int bs_bitevent_create(const char *name, CXosBitsetEvent **out)
{
    CXosBitsetEvent *group = bs_internal::new_object<CXosBitsetEvent>(name);
    if (group == nullptr)
        return -1;
    *out = group;
    return 0;
}

int bs_bitevent_destory(CXosBitsetEvent *ev)
{
    if (ev == nullptr)
        return -1;
    // The destructor also destroys the records of queued waiters, so no thread may still be
    // waiting on the group.
    bs_internal::delete_object(ev);
    return 0;
}

int bs_bitevent_set(unsigned int op, unsigned int *out, CXosBitsetEvent *ev, unsigned int mask)
{
    if (ev == nullptr)
        return -1;
    return bs_internal::bitevent_set(op, out, *ev, mask);
}

int bs_bitevent_wait(unsigned int flags, unsigned int *out, CXosBitsetEvent *ev, unsigned int mask,
                     unsigned int timeout_ms)
{
    if (ev == nullptr)
        return -1;
    return bs_internal::bitevent_wait(flags, out, *ev, mask, timeout_ms);
}
