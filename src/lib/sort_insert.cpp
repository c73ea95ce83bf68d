// SPDX-License-Identifier: MIT
#include <cstddef>

#include "basesvc.h"

// Stable: an element moves left only past neighbours that compare strictly
// greater, one exchange at a time. Like every sort here it exchanges through
// the exported Lib_swapMem, called as an application would call it, so an
// application that defines its own Lib_swapMem sees every exchange.
//
// The loops step pointers to elements, one add each, and stop at the array's
// first and last elements, never forming an address outside the array.
void Lib_insertSort(void *base, unsigned int count, unsigned int elem_size, Lib_compareFunc cmp)
{
    if (count < 2 || elem_size == 0)
        return;
    char *const first = static_cast<char *>(base);
    char *const last = first + static_cast<size_t>(count - 1) * elem_size;
    char *next = first;
    do {
        next += elem_size;
        for (char *right = next; right != first; right -= elem_size) {
            char *const left = right - elem_size;
            if (cmp(right, left) >= 0)
                break;
            Lib_swapMem(left, right, elem_size);
        }
    } while (next != last);
}
