// SPDX-License-Identifier: MIT
// The least an exported exchange of a few bytes can be: one function per
// size, with Lib_swapMem's signature, that exchanges exactly that many bytes
// and tests nothing.
#include <cstdint>
#include <cstring>

#include "floor.h"

namespace
{

struct DoubleWord {
    uint64_t low;
    uint64_t high;
};

template <typename Word> void swap_word(void *lhs, void *rhs)
{
    Word left;
    Word right;
    std::memcpy(&left, lhs, sizeof left);
    std::memcpy(&right, rhs, sizeof right);
    std::memcpy(lhs, &right, sizeof right);
    std::memcpy(rhs, &left, sizeof left);
}

} // namespace

void floor_swap_1(void *lhs, void *rhs, unsigned int)
{
    swap_word<uint8_t>(lhs, rhs);
}

void floor_swap_2(void *lhs, void *rhs, unsigned int)
{
    swap_word<uint16_t>(lhs, rhs);
}

void floor_swap_4(void *lhs, void *rhs, unsigned int)
{
    swap_word<uint32_t>(lhs, rhs);
}

void floor_swap_8(void *lhs, void *rhs, unsigned int)
{
    swap_word<uint64_t>(lhs, rhs);
}

void floor_swap_16(void *lhs, void *rhs, unsigned int)
{
    swap_word<DoubleWord>(lhs, rhs);
}
