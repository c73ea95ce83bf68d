// SPDX-License-Identifier: MIT
// What a sort's comparisons cost on their own: calls of the caller's
// comparison on neighbouring elements of the array, as many as asked, and
// nothing else. Divided by their number, it is the floor under any sort's
// time per comparison.
#include "floor.h"

int floor_compare_calls(const void *base, unsigned int count, unsigned int elem_size,
                        int (*cmp)(const void *, const void *), long calls)
{
    const char *const first = static_cast<const char *>(base);
    int sum = 0;
    unsigned int at = 0;
    for (long call = 0; call < calls; ++call) {
        sum += cmp(first + static_cast<size_t>(at) * elem_size, first + static_cast<size_t>(at + 1) * elem_size);
        at = at + 2 < count ? at + 1 : 0;
    }
    return sum;
}
