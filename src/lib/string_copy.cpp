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

// Copies text up to its terminator, at most room bytes of it, to dst and
// zeroes dst past it up to room bytes; returns the length copied. Like the C
// library's string functions it needs the text readable only up to its
// terminator or room bytes, whichever comes first.
//
// glibc's stpncpy does it in one call that returns where the text ended, in
// one pass with the processor's vector instructions on x86-64 (4 KiB: about
// the time of glibc's strncpy, where finding the terminator first and then
// copying takes 1.7 times it) and no worse than strnlen + memcpy + memset
// elsewhere. On ARMv7, though, its strnlen is the generic C loop while memchr
// is written for the processor and takes eight bytes a step (under qemu-arm,
// 7,196 against 1,333 instructions over 4 KiB), so there the terminator is
// found with memchr first.
size_t copy_text(char *dst, const char *text, size_t room)
{
#if defined(__ARM_ARCH) && __ARM_ARCH >= 7
    const void *const terminator = memchr(text, '\0', room);
    const size_t length =
        terminator != nullptr ? static_cast<size_t>(static_cast<const char *>(terminator) - text) : room;
    memcpy(dst, text, length);
    memset(dst + length, 0, room - length);
    return length;
#else
    return static_cast<size_t>(stpncpy(dst, text, room) - dst);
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
// other character fits whole, so the copy is the C library's, and such a
// lead byte, found afterwards, is zeroed again.
char *Lib_strncpy(char *dst, const char *src, unsigned int n)
{
    if (n == 0)
        return dst;
    const size_t length = copy_text(dst, src, n - 1);
    dst[n - 1] = '\0';
    if (ends_in_lone_lead_byte(src, length))
        dst[length - 1] = '\0';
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
