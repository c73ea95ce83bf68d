// SPDX-License-Identifier: MIT
#ifndef BASESVC_SYNC_BITEVENT_WORD_H
#define BASESVC_SYNC_BITEVENT_WORD_H

#include <stdint.h>

#include "basesvc.h"

// Pure functions on an event-flag group's 32-bit word.
namespace bs_internal
{

// The word after a set operation; unknown operations act as OR.
inline uint32_t bitevent_apply(uint32_t op, uint32_t word, uint32_t mask)
{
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

} // namespace bs_internal

#endif // BASESVC_SYNC_BITEVENT_WORD_H
