// SPDX-License-Identifier: MIT
#ifndef BASESVC_LIB_SORT_CENTER_H
#define BASESVC_LIB_SORT_CENTER_H

namespace bs_internal
{
// The pivot of Lib_quickSort, as the exported searchCenter documents it. The
// quicksort calls this one, not searchCenter: an application may define a
// function of that generic name, which would otherwise pick the pivots.
char *median_of_samples(char *first, char *last, unsigned int elem_size, int (*cmp)(const void *, const void *));
} // namespace bs_internal

#endif
