// SPDX-License-Identifier: MIT
// Applications see gg_allocator_set as the std::vector<void *> that the
// public header declares. The library keeps it in that type's representation
// (the first slot, one past the last slot, the end of the storage) and grows
// the storage with realloc itself, so that running out of memory is a false
// result instead of an exception, and no C++ runtime is needed. This file
// therefore does not include the public header, whose declaration names the
// vector type.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "mem/registry.h"

namespace bs_internal
{

struct vector_representation {
    void **first = nullptr;
    void **last = nullptr;
    void **end_of_storage = nullptr;

    // Registered for exit or unload, as the vector's destructor would be:
    // releases the storage only, not the allocators in it.
    ~vector_representation()
    {
        std::free(first);
    }
};

static_assert(sizeof(vector_representation) == sizeof(std::vector<void *>) &&
                  alignof(vector_representation) == alignof(std::vector<void *>),
              "the registry is laid out as the vector the header declares");

} // namespace bs_internal

__attribute__((visibility("default"))) bs_internal::vector_representation gg_allocator_set;

namespace
{

// Doubles the storage (one slot at first), as the vector's own growth does.
// The slots stay where they are when realloc fails.
bool grow()
{
    const size_t count = static_cast<size_t>(gg_allocator_set.last - gg_allocator_set.first);
    const size_t capacity = static_cast<size_t>(gg_allocator_set.end_of_storage - gg_allocator_set.first);
    const size_t grown = capacity == 0 ? 1 : 2 * capacity;
    if (grown > PTRDIFF_MAX / sizeof(void *))
        return false;
    void **storage = static_cast<void **>(std::realloc(gg_allocator_set.first, grown * sizeof(void *)));
    if (storage == nullptr)
        return false;
    gg_allocator_set.first = storage;
    gg_allocator_set.last = storage + count;
    gg_allocator_set.end_of_storage = storage + grown;
    return true;
}

} // namespace

namespace bs_internal
{
bool registry_add(BSAllocator *allocator)
{
    if (gg_allocator_set.last == gg_allocator_set.end_of_storage && !grow())
        return false;
    *gg_allocator_set.last++ = allocator;
    return true;
}

void registry_remove(const BSAllocator *allocator)
{
    for (void **slot = gg_allocator_set.first; slot != gg_allocator_set.last; ++slot) {
        if (*slot == allocator)
            *slot = nullptr;
    }
}

registry_slots registry_walk()
{
    return {gg_allocator_set.first, gg_allocator_set.last};
}

int registry_live_count()
{
    int live = 0;
    for (void *slot : registry_walk()) {
        if (slot != nullptr)
            ++live;
    }
    return live;
}

BSAllocator *registry_live_at(int index)
{
    if (index < 0)
        return nullptr;
    int number = 0;
    for (void *slot : registry_walk()) {
        if (slot == nullptr)
            continue;
        if (number == index)
            return static_cast<BSAllocator *>(slot);
        ++number;
    }
    return nullptr;
}

} // namespace bs_internal
