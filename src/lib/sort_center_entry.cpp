// SPDX-License-Identifier: MIT
// The exported name of the quicksort's pivot choice. In a file of its own,
// so that a program linked with the static library may define a
// searchCenter of its own without clashing with this one, which the
// library never calls.
#include "basesvc.h"
#include "lib/sort_center.h"

char *searchCenter(char *first, char *last, unsigned int elem_size, int (*cmp)(const void *, const void *))
{
    return bs_internal::median_of_samples(first, last, elem_size, cmp);
}
