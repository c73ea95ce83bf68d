#include "mem/arena.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace bs_internal
{
namespace
{

constexpr uintptr_t kHeaderAlignMask = 3;

// The counts are 32-bit integers in the class layout, but an arena may be
// larger than 2 GiB: adding in unsigned arithmetic keeps them modulo 2^32
// instead of overflowing a signed value.
void count_add(int32_t &count, uint32_t bytes)
{
    count = static_cast<int32_t>(static_cast<uint32_t>(count) + bytes);
}

void count_sub(int32_t &count, uint32_t bytes)
{
    count = static_cast<int32_t>(static_cast<uint32_t>(count) - bytes);
}

uintptr_t arena_end(const BSAllocator *allocator)
{
    return reinterpret_cast<uintptr_t>(allocator->base) + allocator->length;
}

// The cursor rounded up to the next header position.
uintptr_t aligned_cursor(const BSAllocator *allocator)
{
    uintptr_t cursor = reinterpret_cast<uintptr_t>(allocator->cursor);
    return (cursor + kHeaderAlignMask) & ~kHeaderAlignMask;
}

// The block and its header must end strictly before the arena's end. The
// test is made on the space left, never on p + 4 + size, which could wrap
// for a request near 4 GiB and be taken for a small one.
bool fits(uintptr_t header, uintptr_t end, uint32_t size)
{
    uintptr_t space = end - header;
    return space > kArenaHeaderSize && size < space - kArenaHeaderSize;
}

} // namespace

void *arena_map(uint32_t length)
{
    void *mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        int error = errno;
        perror("bs_mem:: mmap failure,");
        exit(error);
    }
    return mapping;
}

void arena_unmap(void *base, uint32_t length)
{
    munmap(base, length);
}

// The 0 to 3 bytes skipped to align the header are waste whether or not the
// request fits; the waste count is written once per call, since storing it
// twice makes the compiler merge the second update with the used count into
// one wide load that stalls on the first, narrow store.
void *arena_allocate(BSAllocator *allocator, uint32_t size)
{
    uintptr_t header = aligned_cursor(allocator);
    uint32_t skipped = static_cast<uint32_t>(header - reinterpret_cast<uintptr_t>(allocator->cursor));
    if (!fits(header, arena_end(allocator), size)) {
        count_add(allocator->waste_bytes, skipped);
        allocator->cursor = reinterpret_cast<void *>(header);
        return nullptr;
    }
    std::memcpy(reinterpret_cast<void *>(header), &size, sizeof size);
    uintptr_t block = header + kArenaHeaderSize;
    allocator->cursor = reinterpret_cast<void *>(block + size);
    count_add(allocator->waste_bytes, skipped + kArenaHeaderSize);
    count_add(allocator->used_bytes, size);
    return reinterpret_cast<void *>(block);
}

uint32_t arena_block_size(const void *block)
{
    uint32_t size;
    std::memcpy(&size, static_cast<const unsigned char *>(block) - kArenaHeaderSize, sizeof size);
    return size;
}

void arena_retire(BSAllocator *allocator, uint32_t size)
{
    count_sub(allocator->used_bytes, size);
    count_add(allocator->waste_bytes, size);
}

} // namespace bs_internal
