// SPDX-License-Identifier: MIT
#include <cstdint>
#include <cstring>

#include "basesvc.h"
#include "lib/string_text_copy.h"

namespace
{

// Bytes 0x80..0xFE (signed char -128..-2) start a double-byte character;
// 0xFF (-1) stands alone like every byte below 0x80.
bool is_lead_byte(char byte)
{
    return static_cast<signed char>(byte) < -1;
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
    const size_t length = bs_internal::copy_text(dst, src, n - 1);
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
