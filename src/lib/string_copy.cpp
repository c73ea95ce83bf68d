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
constexpr size_t kBlock = 16 * kWord;

// Two words as one value: where the target has 16-byte vector registers
// the compiler keeps a pair in one of them, elsewhere in two registers.
using WordPair = uint64_t __attribute__((vector_size(2 * sizeof(uint64_t))));

WordPair copy_pair(char *out, const char *text)
{
    WordPair pair;
    memcpy(&pair, text, sizeof pair);
    memcpy(out, &pair, sizeof pair);
    return pair;
}

// Copies the 64-byte block at text to out and returns its bytes OR-ed
// together pairwise. Loading and storing the same values lets one pass over
// the text both copy and test it.
WordPair copy_block64(char *out, const char *text)
{
    const WordPair low = copy_pair(out, text) | copy_pair(out + 16, text + 16);
    const WordPair high = copy_pair(out + 32, text + 32) | copy_pair(out + 48, text + 48);
    return low | high;
}

// Copies the block of kBlock bytes at text to out and returns the high bits
// of its bytes: zero when the whole block is single characters.
uint64_t copy_block(char *out, const char *text)
{
    const WordPair all = copy_block64(out, text) | copy_block64(out + 64, text + 64);
    return (all[0] | all[1]) & kHighBits;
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
// Blocks of 128 bytes are taken at a time, then single words, then bytes. A
// block or word holding the run's end is copied whole: out has room for len
// bytes, and the caller writes every byte past the run again (the character
// there, or the zero padding).
size_t copy_ascii_prefix(char *out, const char *text, size_t len)
{
    size_t run = 0;
    while (len - run >= kBlock && copy_block(out + run, text + run) == 0)
        run += kBlock;
    while (len - run >= kWord && copy_word(out + run, text + run) == 0)
        run += kWord;
    while (run < len && static_cast<unsigned char>(text[run]) < 0x80) {
        out[run] = text[run];
        ++run;
    }
    return run;
}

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
