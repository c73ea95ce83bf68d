// SPDX-License-Identifier: MIT
#include "basesvc.h"
#include "lib/search_element.h"

using bs_internal::element_at;
using bs_internal::ElementIndex;
using bs_internal::last_element_wraps;

// Calls cmp on elements in index order until one returns 0, so the array needs no sorting and the
// lowest-indexed match wins.
void *Lib_linearSearch(const void *key, const void *base, unsigned int count, unsigned int elem_size,
                       Lib_compareFunc cmp)
{
    // The zero test must come first, since last_element_wraps computes count - 1.
    if (count == 0 || elem_size == 0 || last_element_wraps(base, count, elem_size))
        return nullptr;
    for (ElementIndex i = 0; i < count; ++i) {
        const char *element = element_at(base, i, elem_size);
        if (cmp(key, element) == 0)
            return const_cast<char *>(element);
    }
    return nullptr;
}
