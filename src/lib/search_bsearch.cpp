// SPDX-License-Identifier: MIT
#include "basesvc.h"
#include "lib/search_element.h"

using bs_internal::element_at;

// A negative result keeps the probed element inside the range (hi = mid), so
// the search can probe one element twice before the range closes onto it.
void *Lib_bsearch(const void *key, const void *base, int count, int elem_size, int (*cmp)(const void *, const void *))
{
    // A negative element size would address memory below base.
    if (count <= 0 || elem_size <= 0)
        return nullptr;
    int lo = 0;
    int hi = count - 1;
    for (;;) {
        // Same as (lo + hi) / 2 for 0 <= lo <= hi, without overflowing when
        // count is close to INT_MAX.
        const int mid = lo + (hi - lo) / 2;
        const char *element = element_at(base, mid, static_cast<unsigned int>(elem_size));
        const int result = cmp(key, element);
        if (result == 0)
            return const_cast<char *>(element);
        if (lo == hi)
            return nullptr;
        if (result < 0)
            hi = mid;
        else
            lo = mid + 1;
        if (hi < lo)
            return nullptr;
    }
}
