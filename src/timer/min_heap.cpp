// SPDX-License-Identifier: MIT
// The heap's guard, and why heap_index is also read without it, are in docs/design.md.
#include <cstdint>

#include "timer/min_heap.h"
#include "timer/timer_memory.h"

bs_min_heap_t g_bs_timer_heap = {nullptr, 0, 0};

namespace
{
constexpr uint32_t kFirstCapacity = 8;

// keys[i] belongs to items[i]; both arrays have g_bs_timer_heap.capacity
// slots.
uint64_t *g_keys = nullptr;

// heap_index is read without the timer mutex by bs_min_heap_elt_is_top, so
// every write of it is an atomic store.
void set_heap_index(_bsTimerId_t *record, int32_t index)
{
    __atomic_store_n(&record->heap_index, index, __ATOMIC_RELAXED);
}

void place(_bsTimerId_t **items, uint64_t *keys, size_t slot, _bsTimerId_t *record, uint64_t key)
{
    items[slot] = record;
    keys[slot] = key;
    set_heap_index(record, static_cast<int32_t>(slot));
}

size_t parent_of(size_t slot)
{
    return (slot - 1) / 2;
}

// The sifts take the two arrays into locals once: stored through, a record
// or a slot could be the global that holds an array for all the compiler
// knows, and it would read that global again at every level.
void min_heap_shift_up(uint32_t hole_slot, _bsTimerId_t *record, uint64_t key)
{
    _bsTimerId_t **const items = g_bs_timer_heap.items;
    uint64_t *const keys = g_keys;
    size_t hole = hole_slot;
    while (hole > 0) {
        const size_t parent = parent_of(hole);
        const uint64_t parent_key = keys[parent];
        if (!(parent_key > key))
            break;
        place(items, keys, hole, items[parent], parent_key);
        hole = parent;
    }
    place(items, keys, hole, record, key);
}

// Asks for the records of the hole's next children, one of which the next
// level will move and renumber: in a large pass on the 64-bit host those
// records are out of cache, and a store that misses holds up the stores
// behind it. On the 32-bit device the requests compile away: there they only
// add instructions to every level.
inline void request_children(_bsTimerId_t *const *items, size_t right, size_t count)
{
    if constexpr (sizeof(void *) == 8) {
        if (right < count) {
            __builtin_prefetch(items[right - 1], 1);
            __builtin_prefetch(items[right], 1);
        }
    }
}

// The hole goes down the path of earlier children and the record settles
// above the first child that is not strictly earlier than it. Indices are
// widened to the pointer's width once, not at every access. The earlier child
// is chosen with a branch, not a select: the next level's loads then start on
// the predicted path, where a select makes each level wait for the comparison
// (a pass over 10,000 timers took a third longer so). A bottom-up shift (the
// hole to the bottom with one comparison a level, then the record back up)
// was tried: it saves instructions when the record belongs at the bottom,
// but a pass over 10,000 timers, whose bursts share deadlines, took 13 %
// longer on the host.
//
// The record it places is always the one that was last, left in the slot
// just past the heap: read from there once its place is found, it takes no
// register through the loop, where on the 32-bit device registers run out.
void min_heap_shift_down(uint32_t hole_slot)
{
    _bsTimerId_t **const items = g_bs_timer_heap.items;
    uint64_t *const keys = g_keys;
    const size_t count = g_bs_timer_heap.count;
    const uint64_t key = keys[count];
    size_t hole = hole_slot;
    size_t right = 2 * (hole + 1);
    while (right < count) {
        // On equal keys the right child moves up.
        const size_t child = keys[right] > keys[right - 1] ? right - 1 : right;
        const uint64_t child_key = keys[child];
        if (!(key > child_key))
            break;
        right = 2 * (child + 1);
        request_children(items, right, count);
        place(items, keys, hole, items[child], child_key);
        hole = child;
    }
    // A hole whose only child is the left one, at the end of the array.
    if (right == count && key > keys[right - 1]) {
        place(items, keys, hole, items[right - 1], keys[right - 1]);
        hole = right - 1;
    }
    place(items, keys, hole, items[count], key);
}

// Refills the hole left at slot with the record that was last, now in the
// slot just past the heap, moving it towards whichever end keeps the order.
void refill(uint32_t slot)
{
    const uint32_t last = g_bs_timer_heap.count;
    const uint64_t key = g_keys[last];
    if (slot > 0 && g_keys[parent_of(slot)] > key)
        min_heap_shift_up(slot, g_bs_timer_heap.items[last], key);
    else
        min_heap_shift_down(slot);
}
} // namespace

int bs_internal::min_heap_reserve(uint32_t n)
{
    bs_min_heap_t &heap = g_bs_timer_heap;
    if (heap.capacity >= n)
        return 0;
    uint64_t grown = heap.capacity == 0 ? kFirstCapacity : uint64_t{heap.capacity} * 2;
    if (grown < n)
        grown = n;
    // The byte count is checked before use: on the 32-bit device a doubled
    // capacity could overflow size_t.
    if (grown > UINT32_MAX || grown > SIZE_MAX / sizeof(uint64_t))
        return -1;
    // The keys grow first: should the slot array then fail to grow, the
    // larger key array is harmless and the heap as the application sees it
    // is unchanged.
    void *keys = g_timer_memory.reallocate(g_keys, static_cast<size_t>(grown) * sizeof(uint64_t));
    if (keys == nullptr)
        return -1;
    g_keys = static_cast<uint64_t *>(keys);
    void *items = g_timer_memory.reallocate(heap.items, static_cast<size_t>(grown) * sizeof(_bsTimerId_t *));
    if (items == nullptr)
        return -1;
    heap.items = static_cast<_bsTimerId_t **>(items);
    heap.capacity = static_cast<uint32_t>(grown);
    return 0;
}

int bs_internal::min_heap_push(_bsTimerId_t *record, uint64_t key)
{
    // A full array is the rare case: a periodic timer re-armed by the pass
    // always finds the slot its pop freed.
    if (g_bs_timer_heap.count == g_bs_timer_heap.capacity && min_heap_reserve(g_bs_timer_heap.count + 1) != 0)
        return -1;
    const uint32_t hole = g_bs_timer_heap.count++;
    min_heap_shift_up(hole, record, key);
    return 0;
}

_bsTimerId_t *bs_internal::min_heap_pop()
{
    bs_min_heap_t &heap = g_bs_timer_heap;
    if (heap.count == 0)
        return nullptr;
    _bsTimerId_t *top = heap.items[0];
    --heap.count;
    // With one record left, the record re-placed is top itself; it is marked
    // out of the heap just below all the same.
    min_heap_shift_down(0);
    set_heap_index(top, -1);
    return top;
}

void bs_internal::min_heap_erase(_bsTimerId_t *record)
{
    const int32_t slot = record->heap_index;
    if (slot == -1)
        return;
    bs_min_heap_t &heap = g_bs_timer_heap;
    const uint32_t last = --heap.count;
    // Marked out first, so that the refill ends the function: it moves other
    // records only. The last record leaves no hole to fill.
    set_heap_index(record, -1);
    if (static_cast<uint32_t>(slot) != last)
        refill(static_cast<uint32_t>(slot));
}

_bsTimerId_t *bs_internal::min_heap_top()
{
    return g_bs_timer_heap.count == 0 ? nullptr : g_bs_timer_heap.items[0];
}

uint64_t bs_internal::min_heap_key_at(uint32_t slot)
{
    return g_keys[slot];
}

void bs_internal::min_heap_release()
{
    g_timer_memory.release(g_bs_timer_heap.items);
    g_timer_memory.release(g_keys);
    g_keys = nullptr;
    g_bs_timer_heap = bs_min_heap_t{nullptr, 0, 0};
}

int bs_min_heap_elt_is_top(const _bsTimerId_t *timer)
{
    return __atomic_load_n(&timer->heap_index, __ATOMIC_RELAXED) == 0 ? 1 : 0;
}
