// SPDX-License-Identifier: MIT
// Arena arithmetic shared by the allocator operations. An arena is one
// anonymous mapping served from its start upward: each block is preceded by a
// 4-byte header holding the size asked for, every header starts on a multiple
// of 4, and space behind the cursor is never handed out again. The counts obey
// used_bytes + waste_bytes == cursor - base at every moment.
#ifndef BASESVC_MEM_ARENA_H
#define BASESVC_MEM_ARENA_H

#include <cstdint>
#include <cstring>

#include "basesvc.h"

namespace bs_internal
{

// Bytes of the size header in front of every arena block.
constexpr uint32_t kArenaHeaderSize = 4;

// Maps length bytes for an arena. There is no way to carry on without the
// arena, so a failed mapping reports "bs_mem:: mmap failure," through perror
// and ends the process with errno as its status.
void *arena_map(uint32_t length);
// Gives an arena's mapping back to the system.
void arena_unmap(void *base, uint32_t length);

constexpr uintptr_t kArenaHeaderAlignMask = kArenaHeaderSize - 1;

// The counts are 32-bit integers in the class layout, but an arena may be
// larger than 2 GiB: adding in unsigned arithmetic keeps them modulo 2^32
// instead of overflowing a signed value.
inline void count_add(int32_t &count, uint32_t bytes)
{
    count = static_cast<int32_t>(static_cast<uint32_t>(count) + bytes);
}

inline void count_sub(int32_t &count, uint32_t bytes)
{
    count = static_cast<int32_t>(static_cast<uint32_t>(count) - bytes);
}

// The block and its header must end strictly before the arena's end. The
// test is made on the space left, never on p + 4 + size, which could wrap
// for a request near 4 GiB and be taken for a small one; 4 + size is formed
// in 64 bits, where it cannot wrap, so one comparison decides.
inline bool arena_fits(uintptr_t header, uintptr_t end, uint32_t size)
{
    const uintptr_t space = end - header;
    return static_cast<uint64_t>(size) + kArenaHeaderSize < space;
}

// Serves size bytes from the arena, or null when they do not fit. A refusal
// still leaves the cursor aligned with the skipped bytes counted as waste.
//
// Inline, so that BS_Malloc and BS_Free are one function each, as short as
// the bump allocation they are: align, test, store the header, move the
// cursor and the counts. The 0 to 3 bytes skipped to align the header are
// waste whether or not the request fits; the waste count is written once per
// call, since storing it twice makes the compiler merge the second update
// with the used count into one wide load that stalls on the first, narrow
// store.
inline void *arena_allocate(BSAllocator *allocator, uint32_t size)
{
    const uintptr_t cursor = reinterpret_cast<uintptr_t>(allocator->cursor);
    const uintptr_t header = (cursor + kArenaHeaderAlignMask) & ~kArenaHeaderAlignMask;
    const uint32_t skipped = static_cast<uint32_t>(header - cursor);
    const uintptr_t end = reinterpret_cast<uintptr_t>(allocator->base) + allocator->length;
    if (__builtin_expect(!arena_fits(header, end, size), 0)) {
        count_add(allocator->waste_bytes, skipped);
        allocator->cursor = reinterpret_cast<void *>(header);
        return nullptr;
    }
    std::memcpy(reinterpret_cast<void *>(header), &size, sizeof size);
    const uintptr_t block = header + kArenaHeaderSize;
    allocator->cursor = reinterpret_cast<void *>(block + size);
    count_add(allocator->waste_bytes, skipped + kArenaHeaderSize);
    count_add(allocator->used_bytes, size);
    return reinterpret_cast<void *>(block);
}

// The size recorded in the header of an arena block. Every header starts on
// a multiple of 4, and the compiler is told so: not knowing it, a target
// without unaligned loads (ARMv5) calls memcpy into a local instead, and
// the local costs the free a stack frame and a canary.
inline uint32_t arena_block_size(const void *block)
{
    const void *header =
        __builtin_assume_aligned(static_cast<const unsigned char *>(block) - kArenaHeaderSize, kArenaHeaderSize);
    uint32_t size;
    std::memcpy(&size, header, sizeof size);
    return size;
}

// Moves a block of size bytes from the used count to the waste count; its
// space stays behind the cursor.
inline void arena_retire(BSAllocator *allocator, uint32_t size)
{
    count_sub(allocator->used_bytes, size);
    count_add(allocator->waste_bytes, size);
}

} // namespace bs_internal

#endif
