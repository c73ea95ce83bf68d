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

uint64_t word_at(const char *text)
{
    uint64_t word;
    memcpy(&word, text, sizeof word);
    return word;
}

// The high bits of the bytes of the 64-byte block at text, OR-ed together
// word by word; zero when the whole block is single characters.
uint64_t block_high_bits(const char *text)
{
    const uint64_t low = word_at(text) | word_at(text + 8) | word_at(text + 16) | word_at(text + 24);
    const uint64_t high = word_at(text + 32) | word_at(text + 40) | word_at(text + 48) | word_at(text + 56);
    return (low | high) & kHighBits;
}

// Length of the run of bytes below 0x80 at the start of text[0, len), every
// byte of which is known to be readable. Blocks of 64 bytes are tested at a
// time, then single words, then bytes.
size_t ascii_prefix(const char *text, size_t len)
{
    constexpr size_t kWord = sizeof(uint64_t);
    constexpr size_t kBlock = 8 * kWord;
    size_t run = 0;
    while (len - run >= kBlock && block_high_bits(text + run) == 0)
        run += kBlock;
    while (len - run >= kWord && (word_at(text + run) & kHighBits) == 0)
        run += kWord;
    while (run < len && static_cast<unsigned char>(text[run]) < 0x80)
        ++run;
    return run;
}

} // namespace

// Bytes below 0x80 are single characters, so a run of them is copied in one
// piece, exactly as the byte loop would copy it. The runs are looked for only
// within the first n - 1 bytes before the terminator, found once up front:
// the copy never takes more than n - 1 bytes, and never reads past the
// terminator.
char *Lib_strncpy(char *dst, const char *src, unsigned int n)
{
    char *out = dst;
    const char *const known_end = src + strnlen(src, n > 0 ? n - 1 : 0);
    while (*src != '\0') {
        const size_t run = ascii_prefix(src, static_cast<size_t>(known_end - src));
        memcpy(out, src, run);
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
