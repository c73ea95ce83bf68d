// SPDX-License-Identifier: MIT
#include "compare.h"

#include <cstdint>
#include <cstring>

int arm_count::compare_ints(const void *a, const void *b)
{
    int32_t x;
    int32_t y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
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
