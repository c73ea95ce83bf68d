// SPDX-License-Identifier: MIT
// The least an exported binary search can be: Lib_binarySearch's signature
// and probes (the middle of lo..hi, closed past the probe), none of its
// variants' bookkeeping, the element size multiplied at run time.
#include <cstddef>

#include "floor.h"

void *floor_binary_search(const void *key, const void *base, unsigned int count, unsigned int elem_size,
                          int (*cmp)(const void *, const void *))
{
    size_t lo = 0;
    size_t hi = count;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo - 1) / 2;
        const char *element = static_cast<const char *>(base) + mid * elem_size;
        const int result = cmp(key, element);
        if (result == 0)
            return const_cast<char *>(element);
        if (result < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return nullptr;
}
