// SPDX-License-Identifier: MIT
#include <cstring>

#include "basesvc.h"

char *Lib_removeString(char *str, const char *pattern)
{
    const size_t pattern_length = strlen(pattern);
    if (pattern_length == 0)
        return str;
    // Searching again from the place of the removed occurrence catches one
    // formed by the join, but never looks back before that place.
    for (char *hit = strstr(str, pattern); hit != nullptr; hit = strstr(hit, pattern)) {
        const char *rest = hit + pattern_length;
        memmove(hit, rest, strlen(rest) + 1);
    }
    return str;
}
