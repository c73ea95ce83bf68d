// SPDX-License-Identifier: MIT
#ifndef BASESVC_SYNC_WAITER_ARRAY_H
#define BASESVC_SYNC_WAITER_ARRAY_H

#include <stdint.h>

#include "basesvc.h"

// Operations on bs_waiter_array, the growable array of waiter records of an
// event-flag group. Only reserve allocates; the others never fail, because a
// group reserves room for every record it owns in both of its arrays before
// it creates the record.
namespace bs_internal
{

// Makes room for at least capacity entries. False, with the array unchanged,
// when memory runs out or the size would overflow.
bool waiter_array_reserve(bs_waiter_array &array, uint32_t capacity);
// Appends at the end. Requires count < capacity.
void waiter_array_append(bs_waiter_array &array, xos_bit_event *record);
// Removes and returns the last entry. Requires count > 0.
xos_bit_event *waiter_array_pop_back(bs_waiter_array &array);
// Removes the first entry equal to record, keeping the order of the others.
// False when record is not in the array.
bool waiter_array_remove(bs_waiter_array &array, const xos_bit_event *record);
// Frees the storage and leaves the array empty.
void waiter_array_release(bs_waiter_array &array);

} // namespace bs_internal

#endif // BASESVC_SYNC_WAITER_ARRAY_H
