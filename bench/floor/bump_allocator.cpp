// SPDX-License-Identifier: MIT
// The least an exported arena allocator can be: a bump allocator of the same
// block layout as BS_Malloc's (a 4-byte size header in front of each block,
// headers on multiples of 4, the end tested without wrapping), but no
// counts, no kind and no null test; its free does nothing.
#include <cstdint>
#include <cstring>

#include "floor.h"

void *floor_bump_allocate(FloorArena *arena, unsigned int size)
{
    const uintptr_t header = (reinterpret_cast<uintptr_t>(arena->cursor) + 3) & ~uintptr_t{3};
    const uintptr_t space = reinterpret_cast<uintptr_t>(arena->end) - header;
    if (space <= 4 || size >= space - 4)
        return nullptr;
    std::memcpy(reinterpret_cast<void *>(header), &size, sizeof size);
    arena->cursor = reinterpret_cast<char *>(header + 4 + size);
    return reinterpret_cast<void *>(header + 4);
}

void floor_bump_free(FloorArena *arena, void *block)
{
    (void)arena;
    (void)block;
}
