// SPDX-License-Identifier: MIT
#include <cstdint>
#include <cstring>

#include "basesvc.h"
#include "lib/string_ascii_run.h"

namespace
{

// Bytes 0x80..0xFE (signed char -128..-2) start a double-byte character;
// 0xFF (-1) stands alone like every byte below 0x80.
bool is_lead_byte(char byte)
{
    return static_cast<signed char>(byte) < -1;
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
        const size_t run = bs_internal::copy_ascii_prefix(out, src, static_cast<size_t>(known_end - src));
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
