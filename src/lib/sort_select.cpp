// SPDX-License-Identifier: MIT
#include "basesvc.h"
#include "lib/search_element.h"

using bs_internal::element_at;
using bs_internal::ElementIndex;

void Lib_selectSort(void *base, unsigned int count, unsigned int elem_size, Lib_compareFunc cmp)
{
    if (count < 2 || elem_size == 0)
        return;
    for (ElementIndex k = 0; k + 1 < count; ++k) {
        // Only a strictly smaller candidate replaces the minimum, so of equal
        // minima the first one is chosen.
        char *minimum = element_at(base, k, elem_size);
        for (ElementIndex c = k + 1; c < count; ++c) {
            char *candidate = element_at(base, c, elem_size);
            if (cmp(candidate, minimum) < 0)
                minimum = candidate;
        }
        Lib_swapMem(element_at(base, k, elem_size), minimum, elem_size);
    }
}
