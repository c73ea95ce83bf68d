// SPDX-License-Identifier: MIT
#include "int_compare.h"

#include <cstdint>
#include <cstring>

#include <benchmark/benchmark.h>

namespace
{

// Compares 32-bit ints copied out with memcpy, so the operands need no alignment, and subtracts
// two tests rather than the values, which could overflow: 3 against 7 gives 0 - 1 = -1. The
// counting variant first increments one shared static counter.
int compare_ints(const void *a, const void *b)
{
    int32_t x;
    int32_t y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return (x > y) - (x < y);
}

int count_and_compare_ints(const void *a, const void *b)
{
    ++bench::compare_count();
    return compare_ints(a, b);
}

} // namespace

long &bench::compare_count()
{
    static long count = 0;
    return count;
}

bench::IntCompare bench::counting_int_compare()
{
    return count_and_compare_ints;
}

bench::IntCompare bench::int_compare()
{
    IntCompare compare = compare_ints;
    benchmark::DoNotOptimize(compare);
    return compare;
}
