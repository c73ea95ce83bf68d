// SPDX-License-Identifier: MIT
#include "basesvc.h"
#include "lib/search_element.h"

using bs_internal::element_at;
using bs_internal::ElementIndex;

// Stable: an element moves left only past neighbours that compare strictly
// greater, one exchange at a time. Like every sort here it exchanges through
// the exported Lib_swapMem, called as an application would call it, so an
// application that defines its own Lib_swapMem sees every exchange.
void Lib_insertSort(void *base, unsigned int count, unsigned int elem_size, Lib_compareFunc cmp)
{
    if (count < 2 || elem_size == 0)
        return;
    for (ElementIndex i = 1; i < count; ++i) {
        for (ElementIndex j = i - 1; j >= 0; --j) {
            char *left = element_at(base, j, elem_size);
            char *right = element_at(base, j + 1, elem_size);
            if (cmp(right, left) >= 0)
                break;
            Lib_swapMem(left, right, elem_size);
        }
    }
}
