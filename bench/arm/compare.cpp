// SPDX-License-Identifier: MIT
#include "compare.h"

#include <cstdint>

// The elements are int32_t objects, so they are read as such, as an
// application's comparison reads them: a memcpy would be a call into libc
// on ARMv5, which has no unaligned loads to inline it with.
int arm_count::compare_ints(const void *a, const void *b)
{
    const int32_t x = *static_cast<const int32_t *>(a);
    const int32_t y = *static_cast<const int32_t *>(b);
    return (x > y) - (x < y);
}

long &arm_count::compare_calls()
{
    static long calls;
    return calls;
}

int arm_count::counting_compare_ints(const void *a, const void *b)
{
    ++compare_calls();
    return compare_ints(a, b);
}
