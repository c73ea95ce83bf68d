#include <cstdint>
#include <cstring>

#include "basesvc.h"

namespace
{

// Every exchange the sorts make comes through here, mostly for elements of a
// few bytes. Those sizes are exchanged as whole machine words; memcpy into
// locals keeps this correct for unaligned elements and compiles to plain
// loads and stores where the target allows them.
template <typename Word> void swap_as_word(void *lhs, void *rhs)
{
    Word left;
    Word right;
    memcpy(&left, lhs, sizeof left);
    memcpy(&right, rhs, sizeof right);
    memcpy(lhs, &right, sizeof right);
    memcpy(rhs, &left, sizeof left);
}

struct DoubleWord {
    uint64_t low;
    uint64_t high;
};

// Blocks of any size go through one fixed stack buffer, chunk by chunk, so
// that no exchange ever needs the heap.
constexpr unsigned int kSwapChunkSize = 256;

// Kept out of line: inlined, its 256-byte buffer and saved registers would
// make every call of Lib_swapMem set up a stack frame, the few-byte
// exchanges included.
__attribute__((noinline)) void swap_in_chunks(unsigned char *lhs, unsigned char *rhs, unsigned int len)
{
    unsigned char chunk[kSwapChunkSize];
    while (len > 0) {
        const unsigned int part = len < kSwapChunkSize ? len : kSwapChunkSize;
        memcpy(chunk, lhs, part);
        // memmove: blocks must not overlap, but if a caller breaks that rule
        // the result is a mix of both blocks rather than undefined behaviour.
        memmove(lhs, rhs, part);
        memcpy(rhs, chunk, part);
        lhs += part;
        rhs += part;
        len -= part;
    }
}

} // namespace

void Lib_swapMem(void *lhs, void *rhs, unsigned int len)
{
    if (lhs == rhs || len == 0)
        return;
    switch (len) {
    case sizeof(uint8_t):
        swap_as_word<uint8_t>(lhs, rhs);
        break;
    case sizeof(uint16_t):
        swap_as_word<uint16_t>(lhs, rhs);
        break;
    case sizeof(uint32_t):
        swap_as_word<uint32_t>(lhs, rhs);
        break;
    case sizeof(uint64_t):
        swap_as_word<uint64_t>(lhs, rhs);
        break;
    case sizeof(DoubleWord):
        swap_as_word<DoubleWord>(lhs, rhs);
        break;
    default:
        swap_in_chunks(static_cast<unsigned char *>(lhs), static_cast<unsigned char *>(rhs), len);
        break;
    }
}
