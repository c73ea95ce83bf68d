#include <cstdint>
#include <cstring>

#include "basesvc.h"

namespace
{

// Bytes 0x80..0xFE (signed char -128..-2) start a double-byte character;
// 0xFF (-1) stands alone like every byte below 0x80.
bool is_lead_byte(char byte)
{
    return static_cast<signed char>(byte) < -1;
}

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

uint64_t copy_word(char *out, const char *text)
{
    uint64_t word;
    memcpy(&word, text, sizeof word);
    memcpy(out, &word, sizeof word);
    return word & kHighBits;
}

// Copies the run of bytes below 0x80 at the start of text[0, len), every
// byte of which is known to be readable, to out and returns its length.
// Blocks of vectors are taken at a time, then single vectors, words and
// bytes. A block, vector or word holding the run's end is copied whole: out
// has room for len bytes, and the caller writes every byte past the run
// again (the character there, or the zero padding). Always inlined, so that
// each caller below compiles it for its own instruction set.
template <typename Vector>
__attribute__((always_inline)) inline size_t copy_ascii_prefix_in(char *out, const char *text, size_t len)
{
    constexpr size_t kBlock = kBlockVectors * sizeof(Vector);
    size_t run = 0;
    while (len - run >= kBlock && copy_vectors<Vector, kBlockVectors>(out + run, text + run) == 0)
        run += kBlock;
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

#if defined(__x86_64__)
__attribute__((target("avx2"))) size_t copy_ascii_prefix_avx2(char *out, const char *text, size_t len)
{
    return copy_ascii_prefix_in<WideVector>(out, text, len);
}

// The processor is asked on every call: one test of a word the runtime fills
// in at load time, which is cheaper than a call through a pointer.
size_t copy_ascii_prefix(char *out, const char *text, size_t len)
{
    if (__builtin_cpu_supports("avx2"))
        return copy_ascii_prefix_avx2(out, text, len);
    return copy_ascii_prefix_in<NarrowVector>(out, text, len);
}
#else
size_t copy_ascii_prefix(char *out, const char *text, size_t len)
{
    return copy_ascii_prefix_in<NarrowVector>(out, text, len);
}
#endif

} // namespace

// Bytes below 0x80 are single characters, so a run of them is copied in
// bulk, exactly as the byte loop would copy it. The runs are looked for only
// within the first n - 1 bytes before the terminator, found once up front:
// the copy never takes more than n - 1 bytes, and never reads past the
// terminator.
char *Lib_strncpy(char *dst, const char *src, unsigned int n)
{
    char *out = dst;
    const char *const known_end = src + strnlen(src, n > 0 ? n - 1 : 0);
    while (*src != '\0') {
        const size_t run = copy_ascii_prefix(out, src, static_cast<size_t>(known_end - src));
        out += run;
        src += run;
        n -= static_cast<unsigned int>(run);
        if (*src == '\0')
            break;
        unsigned int width = 1;
        if (is_lead_byte(*src)) {
            // A lead byte right before the terminator is dropped: copied alone
            // it would pair with whatever is appended to dst later.
            if (src[1] == '\0')
                break;
            width = 2;
        }
        if (n <= width)
            break;
        memcpy(out, src, width);
        out += width;
        src += width;
        n -= width;
    }
    memset(out, 0, n);
    return dst;
}

char *Lib_strcatn(char *dst, const char *src, int dst_size)
{
    const size_t length = strlen(dst);
    const int64_t room = static_cast<int64_t>(dst_size) - static_cast<int64_t>(length);
    if (room > 0)
        Lib_strncpy(dst + length, src, static_cast<unsigned int>(room));
    return dst;
}
