#ifndef BASESVC_LIB_SWAP_ELEMENT_H
#define BASESVC_LIB_SWAP_ELEMENT_H

#include <cstdint>
#include <cstring>

namespace bs_internal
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

// Exchanges blocks of any size through a fixed stack buffer. Kept out of
// line: inlined, its buffer and saved registers would make every exchange set
// up a stack frame, the few-byte ones included.
__attribute__((noinline)) void swap_in_chunks(unsigned char *lhs, unsigned char *rhs, unsigned int len);

// What Lib_swapMem does, inline: the sorts exchange elements in their inner
// loops, where a call per exchange costs as much as the exchange itself.
inline void swap_element(void *lhs, void *rhs, unsigned int len)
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

} // namespace bs_internal

#endif
