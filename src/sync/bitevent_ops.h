// SPDX-License-Identifier: MIT
#ifndef BASESVC_SYNC_BITEVENT_OPS_H
#define BASESVC_SYNC_BITEVENT_OPS_H

#include <stdint.h>
#include <time.h>

#include "basesvc.h"

// The event-flag group's operations inside the library: the pure functions
// on its 32-bit word, the set and the wait, and the wait the timer service
// makes.
namespace bs_internal
{

// The word after a set operation; unknown operations act as OR.
inline uint32_t bitevent_apply(uint32_t op, uint32_t word, uint32_t mask)
{
    // OR, what nearly every set does, is decided by the first test.
    if (op == BITEVENT_OP_OR)
        return word | mask;
    switch (op) {
    case BITEVENT_OP_AND:
        return word & mask;
    case BITEVENT_OP_ASSIGN:
        return mask;
    case BITEVENT_OP_XOR:
        return word ^ mask;
    default:
        return word | mask;
    }
}

// Any-bit waits need one bit of mask in word, all-bit waits every bit, so an
// all-bit wait on mask 0 always holds and an any-bit wait on it never does.
inline bool bitevent_condition_holds(uint32_t flags, uint32_t mask, uint32_t word)
{
    if ((flags & BITEVENT_WAIT_ANY) != 0)
        return (word & mask) != 0;
    return (word & mask) == mask;
}

// CXosBitsetEvent::set_event and wait_event, behind both exported entries of
// each: the members and bs_bitevent_set and bs_bitevent_wait. The arguments
// come in the order of the bs_bitevent_ functions, which then forward
// without moving a register.
int bitevent_set(unsigned int op, unsigned int *out, CXosBitsetEvent &group, unsigned int mask);
int bitevent_wait(unsigned int flags, unsigned int *out, CXosBitsetEvent &group, unsigned int mask,
                  unsigned int timeout_ms);

// CXosBitsetEvent::wait_event with an absolute CLOCK_MONOTONIC deadline in
// place of a timeout: the wait gives up at that instant however long ago it
// was computed. A null deadline waits without one. flags are those of
// wait_event; BITEVENT_WAIT_TIMED does not matter here.
int bitevent_wait_until(CXosBitsetEvent &group, unsigned int flags, unsigned int mask, unsigned int *out,
                        const timespec *deadline);

} // namespace bs_internal

#endif // BASESVC_SYNC_BITEVENT_OPS_H
