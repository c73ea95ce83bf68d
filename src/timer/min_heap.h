// SPDX-License-Identifier: MIT
#ifndef BASESVC_TIMER_MIN_HEAP_H
#define BASESVC_TIMER_MIN_HEAP_H

#include <cstdint>

#include "basesvc.h"

// The running timers as a binary min-heap in g_bs_timer_heap. Each slot has a
// 64-bit key beside it, kept in an array of the heap's own: the instant the
// timer is due, in nanoseconds on the tick count's scale (see
// timer/service_clock.h). The record's 32-bit deadline wraps every 49.7 days
// and cannot order a far deadline against an overdue one; the key never
// wraps, so plain comparison orders every interval. Keys beside the pointers
// also keep the sifts from touching the records they compare.
//
// Every operation runs under the timer mutex. Whenever that mutex is free:
//  - items[i]->heap_index == i for every slot below count, and a record out
//    of the heap has heap_index -1, so erase needs no search;
//  - no parent's key is greater than its child's, so slot 0 is earliest;
//  - count <= capacity; capacity runs 8, 16, 32, ... and never shrinks.
// Ties: a pushed record stays below an equal parent, and sifting down
// promotes the right child when both children are equal.
namespace bs_internal
{
// Grows the slot array to hold n records. 0, or -1 with the heap unchanged.
int min_heap_reserve(uint32_t n);
// Inserts a record that is not in the heap with its key. -1 when the array
// cannot grow; the record's heap_index is then untouched.
int min_heap_push(_bsTimerId_t *record, uint64_t key);
// Removes and returns the earliest record (heap_index -1), or null.
_bsTimerId_t *min_heap_pop();
// Removes a record from any slot; one out of the heap is left alone.
void min_heap_erase(_bsTimerId_t *record);
// The earliest record, still in the heap, or null.
_bsTimerId_t *min_heap_top();
// The key of the record in a slot below count.
uint64_t min_heap_key_at(uint32_t slot);
// Frees the slot array and zeroes the heap; the records must be out of it.
void min_heap_release();
} // namespace bs_internal

#endif
