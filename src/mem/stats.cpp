// SPDX-License-Identifier: MIT
#include <cstring>

#include "basesvc.h"
#include "mem/registry.h"

namespace
{

// Each output is optional: a caller asking only for the name passes null for
// the counts.
void report(const BSAllocator *allocator, int *used, int *waste, char *name_out)
{
    if (used != nullptr)
        *used = allocator->used_bytes;
    if (waste != nullptr)
        *waste = allocator->waste_bytes;
    // Copies the whole 16-byte field however short the name is, so name_out needs room for all 16;
    // set_name never writes the last byte.
    if (name_out != nullptr)
        std::memcpy(name_out, allocator->name, sizeof allocator->name);
}

} // namespace

int BS_Allocator_Stat(BSAllocator *allocator, int *used, int *waste, char *name_out)
{
    if (allocator == nullptr)
        return -1;
    report(allocator, used, waste, name_out);
    return 0;
}

int BS_Allocator_Stat_Num(void)
{
    return bs_internal::registry_live_count();
}

// Deleting an allocator renumbers the live ones after it: with slots A, null, C, index 1 is C. On
// -1 the outputs are left unwritten.
int BS_Allocator_Stat_Index(int index, int *used, int *waste, char *name_out)
{
    BSAllocator *allocator = bs_internal::registry_live_at(index);
    if (allocator == nullptr)
        return -1;
    report(allocator, used, waste, name_out);
    return 0;
}

int BS_Allocator_Total(int *used, int *waste)
{
    // Summed modulo 2^32, the same width as each allocator's own counts.
    uint32_t used_sum = 0;
    uint32_t waste_sum = 0;
    for (void *slot : bs_internal::registry_walk()) {
        if (slot == nullptr)
            continue;
        const BSAllocator *allocator = static_cast<const BSAllocator *>(slot);
        // Two arenas using 1.5 GiB each sum to 3221225472, which the final cast to int hands back
        // as -1073741824.
        used_sum += static_cast<uint32_t>(allocator->used_bytes);
        waste_sum += static_cast<uint32_t>(allocator->waste_bytes);
    }
    if (used != nullptr)
        *used = static_cast<int>(used_sum);
    if (waste != nullptr)
        *waste = static_cast<int>(waste_sum);
    return 0;
}

// Changes no state: the result is the start of the mapping, where the first block's header goes,
// and is null for a heap allocator too.
void *BS_Use_Block2_Allocator(BSAllocator *allocator)
{
    return allocator == nullptr ? nullptr : allocator->base;
}

int BS_Unuse_Block2_Allocator(BSAllocator *allocator)
{
    return allocator == nullptr ? -1 : 0;
}
