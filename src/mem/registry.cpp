// SPDX-License-Identifier: MIT
// Applications see gg_allocator_set as the std::vector<void *> that the
// public header declares. The library keeps it in that type's representation
// (the first slot, one past the last slot, the end of the storage) and grows
// the storage itself, through the operators the vector uses but without
// exceptions, so that running out of memory is a false result.
//
// That is two types for one variable, which an LTO link of the library
// reports (-Wodr), and no definition avoids it: the header must declare the
// vector, the vector's only way to grow throws, and a C caller can take no
// exception. What keeps it safe: no file of the library sees both
// declarations (this one does not include the public header, and no other
// names the variable), so no compiler reasons about the object under both
// types; the layout assertion below pins size and alignment, and the order
// of the three pointers is the C++ runtime's own binary interface, which it
// keeps for every program compiled against it; and the storage comes from
// the same operators the vector's own calls use.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mem/registry.h"
#include "mem/registry_storage.h"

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
        bs_internal::registry_storage_release(first);
    }
};

static_assert(sizeof(vector_representation) == sizeof(std::vector<void *>) &&
                  alignof(vector_representation) == alignof(std::vector<void *>),
              "the registry is laid out as the vector the header declares");

} // namespace bs_internal

__attribute__((visibility("default"))) bs_internal::vector_representation gg_allocator_set;

namespace
{

// Doubles the storage (one slot at first), as the vector's own growth does:
// new storage, the slots moved over, the old storage released. The slots
// stay where they are when there is no memory.
bool grow()
{
    const size_t count = static_cast<size_t>(gg_allocator_set.last - gg_allocator_set.first);
    const size_t capacity = static_cast<size_t>(gg_allocator_set.end_of_storage - gg_allocator_set.first);
    const size_t grown = capacity == 0 ? 1 : 2 * capacity;
    if (grown > PTRDIFF_MAX / sizeof(void *))
        return false;
    void **storage = static_cast<void **>(bs_internal::registry_storage_allocate(grown * sizeof(void *)));
    if (storage == nullptr)
        return false;
    if (count != 0)
        std::memcpy(storage, gg_allocator_set.first, count * sizeof(void *));
    bs_internal::registry_storage_release(gg_allocator_set.first);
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
