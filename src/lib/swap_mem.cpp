#include "basesvc.h"
#include "lib/swap_element.h"

namespace bs_internal
{

// Blocks of any size go through one fixed stack buffer, chunk by chunk, so
// that no exchange ever needs the heap.
constexpr unsigned int kSwapChunkSize = 256;

void swap_in_chunks(unsigned char *lhs, unsigned char *rhs, unsigned int len)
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

} // namespace bs_internal

void Lib_swapMem(void *lhs, void *rhs, unsigned int len)
{
    bs_internal::swap_element(lhs, rhs, len);
}
