// SPDX-License-Identifier: MIT
// The bulk copy of a run of single-byte characters behind Lib_strncpy. The
// copy itself is written once, on the compiler's generic vectors; each
// target's source file instantiates it for the vector widths it has.
#ifndef BASESVC_LIB_STRING_ASCII_RUN_H
#define BASESVC_LIB_STRING_ASCII_RUN_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bs_internal
{

// Copies the run of bytes below 0x80 at the start of text[0, len), every
// byte of which is known to be readable, to out and returns its length. A
// block, vector or word holding the run's end is copied whole: out has room
// for len bytes, and the caller writes every byte past the run again (the
// character there, or the zero padding).
size_t copy_ascii_prefix(char *out, const char *text, size_t len);

constexpr uint64_t kHighBits = 0x8080808080808080u;
constexpr size_t kWord = sizeof(uint64_t);

// Words held as one vector register: 16 bytes everywhere the compiler has
// such registers (in plain registers elsewhere), 32 bytes where the
// processor has AVX2.
using NarrowVector = uint64_t __attribute__((vector_size(2 * kWord)));
using WideVector = uint64_t __attribute__((vector_size(4 * kWord)));

// Long runs are taken a block of vectors at a time, which spreads the cost
// of testing the bytes seen over many loads and stores.
constexpr size_t kBlockVectors = 8;

// Copies one vector's bytes from text to out and ORs them into seen.
template <typename Vector> void copy_vector(char *out, const char *text, Vector &seen)
{
    Vector words;
    memcpy(&words, text, sizeof words);
    memcpy(out, &words, sizeof words);
    seen |= words;
}

// Copies Count vectors' worth of bytes from text to out and returns the high
// bits of those bytes: zero when all of them are single characters. Loading
// and storing the same values lets one pass over the text both copy and test
// it.
template <typename Vector, size_t Count> uint64_t copy_vectors(char *out, const char *text)
{
    Vector seen = {};
#pragma GCC unroll 8
    for (size_t i = 0; i < Count; ++i)
        copy_vector(out + i * sizeof(Vector), text + i * sizeof(Vector), seen);
    uint64_t any = 0;
    for (size_t i = 0; i < sizeof(Vector) / kWord; ++i)
        any |= seen[i];
    return any & kHighBits;
}

inline uint64_t copy_word(char *out, const char *text)
{
    uint64_t word;
    memcpy(&word, text, sizeof word);
    memcpy(out, &word, sizeof word);
    return word & kHighBits;
}

// copy_ascii_prefix on vectors of one width: blocks of vectors are taken at
// a time, then single vectors, words and bytes. Always inlined, so that each
// caller compiles it for its own instruction set.
template <typename Vector>
__attribute__((always_inline)) inline size_t copy_ascii_prefix_in(char *out, const char *text, size_t len)
{
    constexpr size_t kBlock = kBlockVectors * sizeof(Vector);
    size_t run = 0;
    while (len - run >= kBlock && copy_vectors<Vector, kBlockVectors>(out + run, text + run) == 0)
        run += kBlock;
    // The blocks stopped short of the end only because less than a block was
    // left: one more block ending at len, overlapping bytes just copied,
    // finishes the text when it holds single characters only.
    if (len >= kBlock && len - run < kBlock &&
        copy_vectors<Vector, kBlockVectors>(out + len - kBlock, text + len - kBlock) == 0)
        return len;
    while (len - run >= sizeof(Vector) && copy_vectors<Vector, 1>(out + run, text + run) == 0)
        run += sizeof(Vector);
    while (len - run >= kWord && copy_word(out + run, text + run) == 0)
        run += kWord;
    while (run < len && static_cast<unsigned char>(text[run]) < 0x80) {
        out[run] = text[run];
        ++run;
    }
    return run;
}

} // namespace bs_internal

#endif
