// SPDX-License-Identifier: MIT
// The least a bounded copy can cost when it may read no byte past the
// source's terminator and knows nothing of the characters: the terminator is
// found first (glibc's strnlen), then the text is copied and the rest
// zeroed (glibc's memcpy and memset). Two passes over the source, each as
// fast as the C library makes it.
#include <cstring>

#include "floor.h"

char *floor_two_pass_copy(char *dst, const char *src, unsigned int n)
{
    if (n == 0)
        return dst;
    const size_t length = strnlen(src, n - 1);
    std::memcpy(dst, src, length);
    std::memset(dst + length, 0, n - length);
    return dst;
}
