// SPDX-License-Identifier: MIT
#include <cstdlib>
#include <cstring>

#include "mem/arena.h"

// After construction base alone tells the kinds apart: null means every
// request goes to the process heap and no count moves.

void *BSAllocator::reallocate(void *block, unsigned int size)
{
    if (base == nullptr)
        return realloc(block, size);
    if (block == nullptr)
        return bs_internal::arena_allocate(this, size);
    uint32_t old_size = bs_internal::arena_block_size(block);
    // A shrink keeps the header's old size, so a later free still accounts
    // every byte the block took.
    if (size <= old_size)
        return block;
    void *grown = bs_internal::arena_allocate(this, size);
    if (grown == nullptr)
        return nullptr;
    std::memcpy(grown, block, old_size);
    bs_internal::arena_retire(this, old_size);
    return grown;
}

void *BS_Malloc(BSAllocator *allocator, unsigned int size)
{
    if (allocator == nullptr)
        return nullptr;
    if (allocator->base == nullptr)
        return malloc(size);
    return bs_internal::arena_allocate(allocator, size);
}

void *BS_Realloc(BSAllocator *allocator, void *block, unsigned int size)
{
    if (allocator == nullptr)
        return nullptr;
    return allocator->reallocate(block, size);
}

void BS_Free(BSAllocator *allocator, void *block)
{
    if (allocator == nullptr || block == nullptr)
        return;
    if (allocator->base == nullptr)
        free(block);
    else
        bs_internal::arena_retire(allocator, bs_internal::arena_block_size(block));
}

void *BS_Malloc_Debug(BSAllocator *allocator, unsigned int size)
{
    return BS_Malloc(allocator, size);
}

void *BS_Realloc_Debug(BSAllocator *allocator, void *block, unsigned int size)
{
    return BS_Realloc(allocator, block, size);
}

void BS_Free_Debug(BSAllocator *allocator, void *block)
{
    BS_Free(allocator, block);
}
