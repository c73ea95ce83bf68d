// SPDX-License-Identifier: MIT
#include <cstring>

#include "core/object_memory.h"
#include "mem/arena.h"
#include "mem/registry.h"

namespace
{

enum AllocatorKind : int32_t { kHeapKind = 0, kArenaKind = 1 };

constexpr uint32_t kLengthAlignMask = 3;

// Copies at most 15 characters so a long name is cut, never overruns the
// 16-byte field; the rest of the field stays zero.
void set_name(BSAllocator *allocator, const char *name)
{
    if (name != nullptr)
        std::strncpy(allocator->name, name, sizeof allocator->name - 1);
}

void destroy_allocator(BSAllocator *allocator)
{
    if (allocator->base != nullptr)
        bs_internal::arena_unmap(allocator->base, allocator->length);
    bs_internal::delete_object(allocator);
}

// The one construction behind the three BS_New_ functions. The arena is
// mapped before the object is allocated, so a failed mapping ends the process
// with nothing half-built. Running out of memory for the object or the
// registry slot undoes what was built and gives null.
BSAllocator *new_allocator(const char *name, unsigned int length, AllocatorKind kind)
{
    // Lengths within 3 of 4 GiB round to 0, which the mapping refuses.
    uint32_t rounded = (length + kLengthAlignMask) & ~kLengthAlignMask;
    void *arena = kind == kHeapKind ? nullptr : bs_internal::arena_map(rounded);
    BSAllocator *allocator = bs_internal::new_object<BSAllocator>();
    if (allocator == nullptr) {
        if (arena != nullptr)
            bs_internal::arena_unmap(arena, rounded);
        return nullptr;
    }
    allocator->length = rounded;
    allocator->kind = kind;
    allocator->base = arena;
    allocator->cursor = arena;
    set_name(allocator, name);
    if (!bs_internal::registry_add(allocator)) {
        destroy_allocator(allocator);
        return nullptr;
    }
    return allocator;
}

} // namespace

BSAllocator *BS_New_Normal_Allocator(const char *name, unsigned int length)
{
    return new_allocator(name, length, kHeapKind);
}

BSAllocator *BS_New_Block_Allocator(const char *name, unsigned int length)
{
    return new_allocator(name, length, kArenaKind);
}

BSAllocator *BS_New_Block2_Allocator(const char *name, unsigned int length)
{
    return new_allocator(name, length, kArenaKind);
}

void BS_Delete_Allocator(BSAllocator *allocator)
{
    bs_internal::registry_remove(allocator);
    if (allocator != nullptr)
        destroy_allocator(allocator);
}
