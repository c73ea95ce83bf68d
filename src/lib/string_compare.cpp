// SPDX-License-Identifier: MIT
#include <cctype>
#include <cstdint>
#include <cstdio>

#include "basesvc.h"

namespace
{

// Text bytes are signed char values, and the comparison hands each one to the
// platform's case table as that value. glibc indexes its table from -128 so
// that such values work, and its entries for -128..-2 are those of the bytes
// 0x80..0xFE while -1 is EOF. Standard C only defines tolower for EOF and
// unsigned char values, so we ask for exactly those and get the same answers.
int lowered(char byte)
{
    const int value = static_cast<signed char>(byte);
    if (value == EOF)
        return EOF;
    return tolower(static_cast<unsigned char>(byte));
}

int compare_lowered(const char *s1, const char *s2, uint64_t limit)
{
    for (uint64_t k = 0;; ++k) {
        if (s1[k] == '\0' && s2[k] == '\0')
            return 0;
        if (k == limit)
            return 0;
        const int difference = lowered(s1[k]) - lowered(s2[k]);
        if (difference != 0)
            return difference;
    }
}

} // namespace

int Lib_strnicmp(const char *s1, const char *s2, int n)
{
    // A negative count never equals a position, so it compares whole strings.
    const uint64_t limit = n < 0 ? UINT64_MAX : static_cast<uint64_t>(n);
    return compare_lowered(s1, s2, limit);
}

int Lib_stricmp(const char *s1, const char *s2)
{
    // Bounding the comparison by the longer length changes nothing: by that
    // position both strings have ended or a difference was found where the
    // shorter one ended. So one pass without strlen gives the same result.
    return compare_lowered(s1, s2, UINT64_MAX);
}
