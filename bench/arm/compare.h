// SPDX-License-Identifier: MIT
// The comparison of 32-bit ints that every search and sort of the ARM
// programs is given, ours and glibc's alike, defined in a file of its own so
// that no caller inlines it; and the same comparison counting its calls, run
// outside the regions to learn how many comparisons a sort makes.
#ifndef BENCH_ARM_COMPARE_H
#define BENCH_ARM_COMPARE_H

namespace arm_count
{
int compare_ints(const void *a, const void *b);
int counting_compare_ints(const void *a, const void *b);
long &compare_calls();
} // namespace arm_count

#endif
