// SPDX-License-Identifier: MIT
#include <cstdint>

#include "basesvc.h"
#include "lib/search_element.h"

using bs_internal::element_at;
using bs_internal::ElementIndex;

namespace
{

// The first gap of the sequence 1, 4, 13, 40, 121, ... (h = 3h + 1): two
// members below the first member from 40 on that reaches count. Worked in 64
// bits because for counts near 2^32 the member that reaches count does not
// fit in 32.
ElementIndex first_gap(unsigned int count)
{
    if (count <= 13)
        return 1;
    uint64_t gap = 13;
    while (gap < count)
        gap = 3 * gap + 1;
    return static_cast<ElementIndex>(gap / 9);
}

// Insertion sort of the elements gap apart; the element compared on the right
// is always the one being inserted.
void gap_pass(void *base, ElementIndex count, ElementIndex gap, unsigned int elem_size, Lib_compareFunc cmp)
{
    for (ElementIndex i = gap; i < count; ++i) {
        for (ElementIndex j = i - gap; j >= 0; j -= gap) {
            char *left = element_at(base, j, elem_size);
            char *right = element_at(base, j + gap, elem_size);
            if (cmp(left, right) <= 0)
                break;
            Lib_swapMem(right, left, elem_size);
        }
    }
}

} // namespace

void Lib_shellSort(void *base, unsigned int count, unsigned int elem_size, Lib_compareFunc cmp)
{
    if (count < 2 || elem_size == 0)
        return;
    for (ElementIndex gap = first_gap(count); gap > 0; gap /= 3)
        gap_pass(base, count, gap, elem_size, cmp);
}
