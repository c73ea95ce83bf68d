// SPDX-License-Identifier: MIT
// The allocator registry, gg_allocator_set: one slot per allocator ever
// created, in creation order. Deleting an allocator nulls its slot; slots are
// never removed or reused, so live allocators are numbered by counting the
// non-null slots in front of them.
#ifndef BASESVC_MEM_REGISTRY_H
#define BASESVC_MEM_REGISTRY_H

class BSAllocator;

namespace bs_internal
{

// The registry's slots, first to last, for walking them. Valid until the
// next registry_add.
struct registry_slots {
    void *const *first;
    void *const *last;

    void *const *begin() const
    {
        return first;
    }
    void *const *end() const
    {
        return last;
    }
};

// Appends a handle. false, with the registry unchanged, when its storage
// cannot grow.
bool registry_add(BSAllocator *allocator);
// Nulls every slot that holds this handle.
void registry_remove(const BSAllocator *allocator);
// Every slot, in creation order.
registry_slots registry_walk();
// The number of non-null slots.
int registry_live_count();
// The live allocator numbered index (0 = first live one in creation order),
// or null when there is none.
BSAllocator *registry_live_at(int index);

} // namespace bs_internal

#endif
