// SPDX-License-Identifier: MIT
#include <cstdint>
#include <cstring>

#include "basesvc.h"

namespace
{

// Blocks of any size go through one fixed stack buffer, chunk by chunk, so
// that no exchange ever needs the heap.
constexpr unsigned int kSwapChunkSize = 256;

// Elements of a few bytes are exchanged as whole machine words; memcpy into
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

// ARMv5 loads no unaligned word, so there a memcpy through a pointer of
// unknown alignment is a call into the C library: four calls an exchange.
// The elements of arrays of words and records are aligned, so on such a
// target the exchanges of 2, 4 and 8 bytes below are taken for aligned
// blocks only, which the compiler, told so, exchanges with loads and stores
// of whole words; other blocks of those sizes go the way of the rare sizes.
#if defined(__arm__) && !defined(__ARM_FEATURE_UNALIGNED)
constexpr bool kAlignedLoadsOnly = true;
#else
constexpr bool kAlignedLoadsOnly = false;
#endif

// The alignment a block needs for loads of Word where alignment matters:
// 8-byte blocks are loaded as two words.
template <typename Word> constexpr uintptr_t kLoadAlignment = sizeof(Word) < 4 ? sizeof(Word) : 4;

template <typename Word> bool loads_apply(const void *lhs, const void *rhs)
{
    return !kAlignedLoadsOnly ||
           ((reinterpret_cast<uintptr_t>(lhs) | reinterpret_cast<uintptr_t>(rhs)) % kLoadAlignment<Word>) == 0;
}

template <typename Word> void *for_loads(void *block)
{
    return kAlignedLoadsOnly ? __builtin_assume_aligned(block, kLoadAlignment<Word>) : block;
}

template <typename Word> void swap_loaded(void *lhs, void *rhs)
{
    swap_as_word<Word>(for_loads<Word>(lhs), for_loads<Word>(rhs));
}

// Where alignment matters, as four words, all loaded before any is stored
// as in the exchange of one 8-byte word: a record of two words would go
// through the stack.
void swap_8_bytes(void *lhs, void *rhs)
{
    if (!kAlignedLoadsOnly)
        return swap_as_word<uint64_t>(lhs, rhs);
    char *const left = static_cast<char *>(for_loads<uint64_t>(lhs));
    char *const right = static_cast<char *>(for_loads<uint64_t>(rhs));
    uint32_t left_low;
    uint32_t left_high;
    uint32_t right_low;
    uint32_t right_high;
    memcpy(&left_low, left, sizeof left_low);
    memcpy(&left_high, left + sizeof left_low, sizeof left_high);
    memcpy(&right_low, right, sizeof right_low);
    memcpy(&right_high, right + sizeof right_low, sizeof right_high);
    memcpy(left, &right_low, sizeof right_low);
    memcpy(left + sizeof right_low, &right_high, sizeof right_high);
    memcpy(right, &left_low, sizeof left_low);
    memcpy(right + sizeof left_low, &left_high, sizeof left_high);
}

struct DoubleWord {
    uint64_t low;
    uint64_t high;
};

// A record of 16 bytes is one vector register where the target has them.
// Elsewhere (32-bit ARM without NEON) it is carried through the stack, and
// inlined, its frame and the stack protector's canary would be set up on
// every exchange, the few-byte ones included: there it is exchanged out of
// line, as is the chunked copy below.
#if defined(__SSE2__) || defined(__ARM_NEON)
constexpr bool kVectorRegisters = true;
#else
constexpr bool kVectorRegisters = false;
#endif

__attribute__((noinline)) void swap_16_bytes_out_of_line(void *lhs, void *rhs)
{
    swap_as_word<DoubleWord>(lhs, rhs);
}

void swap_16_bytes(void *lhs, void *rhs)
{
    if (kVectorRegisters)
        return swap_as_word<DoubleWord>(lhs, rhs);
    swap_16_bytes_out_of_line(lhs, rhs);
}

// Kept out of line: inlined, its buffer and saved registers would make every
// exchange set up a stack frame, the few-byte ones included.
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

// Every exchange the sorts make comes through here, so the element sizes of
// arrays of words and records, 4 and 8 bytes above all, are tested first and
// each exchanged in a few instructions without a stack frame; 1, 2 and 16
// bytes follow. Identical blocks are left untouched, not written back: they
// may lie in read-only memory.
void Lib_swapMem(void *lhs, void *rhs, unsigned int len)
{
    if (lhs == rhs)
        return;
    if (len == sizeof(uint32_t) && loads_apply<uint32_t>(lhs, rhs))
        return swap_loaded<uint32_t>(lhs, rhs);
    if (len == sizeof(uint64_t) && loads_apply<uint64_t>(lhs, rhs))
        return swap_8_bytes(lhs, rhs);
    if (len == sizeof(uint8_t))
        return swap_as_word<uint8_t>(lhs, rhs);
    if (len == sizeof(uint16_t) && loads_apply<uint16_t>(lhs, rhs))
        return swap_loaded<uint16_t>(lhs, rhs);
    // The calls below pass the arguments on in the registers they came in.
    // Left to see that, the compiler kept copies of them in other registers
    // for the whole function, and the 4-byte exchange paid for a saved
    // register and two moves; the empty asm statement ends what it knows
    // about them here.
    __asm__("" : "+r"(lhs), "+r"(rhs), "+r"(len));
    if (len == sizeof(DoubleWord))
        return swap_16_bytes(lhs, rhs);
    if (len == 0)
        return;
    swap_in_chunks(static_cast<unsigned char *>(lhs), static_cast<unsigned char *>(rhs), len);
}
