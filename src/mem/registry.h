// SPDX-License-Identifier: MIT
// The allocator registry, gg_allocator_set: one slot per allocator ever
// created, in creation order. Deleting an allocator nulls its slot; slots are
// never removed or reused, so live allocators are numbered by counting the
// non-null slots in front of them.
#ifndef BASESVC_MEM_REGISTRY_H
#define BASESVC_MEM_REGISTRY_H

#include "basesvc.h"

namespace bs_internal
{

// Appends a handle. false, with the registry unchanged, when its storage
// cannot grow.
bool registry_add(BSAllocator *allocator);
// Nulls every slot that holds this handle.
void registry_remove(const BSAllocator *allocator);
// The number of non-null slots.
int registry_live_count();
// The live allocator numbered index (0 = first live one in creation order),
// or null when there is none.
BSAllocator *registry_live_at(int index);

} // namespace bs_internal

#endif
