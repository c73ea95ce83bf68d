// Arena arithmetic shared by the allocator operations. An arena is one
// anonymous mapping served from its start upward: each block is preceded by a
// 4-byte header holding the size asked for, every header starts on a multiple
// of 4, and space behind the cursor is never handed out again. The counts obey
// used_bytes + waste_bytes == cursor - base at every moment.
#ifndef BASESVC_MEM_ARENA_H
#define BASESVC_MEM_ARENA_H

#include <cstdint>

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

// Serves size bytes from the arena, or null when they do not fit. A refusal
// still leaves the cursor aligned with the skipped bytes counted as waste.
void *arena_allocate(BSAllocator *allocator, uint32_t size);
// The size recorded in the header of an arena block.
uint32_t arena_block_size(const void *block);
// Moves a block of size bytes from the used count to the waste count; its
// space stays behind the cursor.
void arena_retire(BSAllocator *allocator, uint32_t size);

} // namespace bs_internal

#endif
