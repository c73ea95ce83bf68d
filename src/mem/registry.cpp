// SPDX-License-Identifier: MIT
#include "mem/registry.h"

#include <exception>

std::vector<void *> gg_allocator_set;

namespace bs_internal
{
bool registry_add(BSAllocator *allocator)
{
    // The strong guarantee of push_back leaves the registry as it was
    // when growing fails.
    try {
        gg_allocator_set.push_back(allocator);
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

void registry_remove(const BSAllocator *allocator)
{
    for (void *&slot : gg_allocator_set) {
        if (slot == allocator)
            slot = nullptr;
    }
}

int registry_live_count()
{
    int live = 0;
    for (void *slot : gg_allocator_set) {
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
    for (void *slot : gg_allocator_set) {
        if (slot == nullptr)
            continue;
        if (number == index)
            return static_cast<BSAllocator *>(slot);
        ++number;
    }
    return nullptr;
}

} // namespace bs_internal
