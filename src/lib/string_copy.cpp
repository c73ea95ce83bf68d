// SPDX-License-Identifier: MIT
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

// The length of text up to max bytes, as strnlen gives it. On ARMv7 glibc's
// memchr is written for the processor and takes eight bytes a step, while
// its strnlen is the generic C loop: under qemu-arm, 1,333 against 7,196
// instructions over 4 KiB. On ARMv5 it is the other way round (10,280
// against 7,203), and elsewhere strnlen is the one written for the
// processor. Either stops at the terminator and reads nothing past it.
size_t text_length(const char *text, size_t max)
{
#if defined(__ARM_ARCH) && __ARM_ARCH >= 7
    const void *const terminator = memchr(text, '\0', max);
    return terminator != nullptr ? static_cast<size_t>(static_cast<const char *>(terminator) - text) : max;
#else
    return strnlen(text, max);
#endif
}

// Whether the last character of text[0, length) is a lead byte without its
// second byte. The run of lead bytes that ends the text pairs up from its
// start, because the byte before it, being no lead byte, ends a character
// (a single byte or the second byte of a pair): the last one is alone when
// the run is odd.
bool ends_in_lone_lead_byte(const char *text, size_t length)
{
    size_t leads = 0;
    while (leads < length && is_lead_byte(text[length - 1 - leads]))
        ++leads;
    return leads % 2 != 0;
}

} // namespace

// The text copied is the source up to its terminator, at most n - 1 bytes,
// short of a lead byte that would end it: copied alone, that byte would pair
// with whatever is appended to dst later, or with the terminator. Every
// other character fits whole. What is copied is found first, so that the
// copy and the zero padding are each one call into the C library.
char *Lib_strncpy(char *dst, const char *src, unsigned int n)
{
    const size_t length = text_length(src, n > 0 ? n - 1 : 0);
    const size_t copied = length - (ends_in_lone_lead_byte(src, length) ? 1 : 0);
    memcpy(dst, src, copied);
    memset(dst + copied, 0, n - copied);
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
