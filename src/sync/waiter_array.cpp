// SPDX-License-Identifier: MIT
#include "sync/waiter_array.h"

#include <cstdlib>
#include <cstring>

namespace bs_internal
{

namespace
{
// Keeps record pointers packed at the front of one reallocated block: reserve grows it, append and
// pop work at its end, remove closes the gap. The records themselves are not freed here.
constexpr uint32_t kFirstCapacity = 4;
constexpr uint32_t kLargestCapacity = UINT32_MAX / sizeof(xos_bit_event *);
} // namespace

bool waiter_array_reserve(bs_waiter_array &array, uint32_t capacity)
{
    if (capacity <= array.capacity)
        return true;
    if (capacity > kLargestCapacity)
        return false;
    // Doubling keeps a run of appends linear; below the cap it cannot overflow.
    uint32_t grown = array.capacity < kFirstCapacity ? kFirstCapacity : array.capacity;
    // From 4, a request for 9 gives 8, then 16; the loop ends because capacity is at most the cap.
    while (grown < capacity)
        grown = grown > kLargestCapacity / 2 ? kLargestCapacity : grown * 2;
    // Held apart from array.items, since a failed realloc leaves the old block allocated and in
    // use.
    void *items = realloc(array.items, grown * sizeof(xos_bit_event *));
    if (items == nullptr)
        return false;
    array.items = static_cast<xos_bit_event **>(items);
    array.capacity = grown;
    return true;
}

void waiter_array_append(bs_waiter_array &array, xos_bit_event *record)
{
    array.items[array.count++] = record;
}

xos_bit_event *waiter_array_pop_back(bs_waiter_array &array)
{
    return array.items[--array.count];
}

bool waiter_array_remove(bs_waiter_array &array, const xos_bit_event *record)
{
    for (uint32_t i = 0; i < array.count; ++i) {
        if (array.items[i] != record)
            continue;
        // Removing slot 1 of 4 moves two pointers down; for the last slot the length is 0.
        memmove(&array.items[i], &array.items[i + 1], (array.count - i - 1) * sizeof(xos_bit_event *));
        --array.count;
        return true;
    }
    return false;
}

void waiter_array_release(bs_waiter_array &array)
{
    free(array.items);
    array = bs_waiter_array{nullptr, 0, 0};
}

} // namespace bs_internal
