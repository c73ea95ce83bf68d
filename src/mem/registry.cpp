#include "mem/registry.h"

#include <exception>

std::vector<void *> gg_allocator_set;

namespace bs_internal
{
namespace
{

// push_back(void *) would instantiate the out-of-line growth members of
// std::vector<void *>, and the standard library gives those default
// visibility, so the library would export them. Appending through
// emplace_back with an argument type local to this file makes those member
// instantiations local as well; the free helpers they call are hidden in
// registry_hidden_helpers.cpp.
struct Slot {
    BSAllocator *allocator;
    operator void *() const
    {
        return allocator;
    }
};

} // namespace

RegistrySlots registry_slots()
{
    void **first = gg_allocator_set.data();
    return {first, first + gg_allocator_set.size()};
}

bool registry_add(BSAllocator *allocator)
{
    // The strong guarantee of emplace_back leaves the registry as it was
    // when growing fails.
    try {
        gg_allocator_set.emplace_back(Slot{allocator});
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

void registry_remove(const BSAllocator *allocator)
{
    for (void *&slot : registry_slots()) {
        if (slot == allocator)
            slot = nullptr;
    }
}

int registry_live_count()
{
    int live = 0;
    for (void *slot : registry_slots()) {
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
    for (void *slot : registry_slots()) {
        if (slot == nullptr)
            continue;
        if (number == index)
            return static_cast<BSAllocator *>(slot);
        ++number;
    }
    return nullptr;
}

} // namespace bs_internal
