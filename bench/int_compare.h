// SPDX-License-Identifier: MIT
#ifndef BASESVC_BENCH_INT_COMPARE_H
#define BASESVC_BENCH_INT_COMPARE_H

namespace bench
{
// The one comparison of 32-bit ints that every search and sort in the suite
// is given, ours and glibc's alike. It is handed over through a pointer the
// compiler cannot see through, so no side gets it inlined.
using IntCompare = int (*)(const void *, const void *);
IntCompare int_compare();

// The same comparison, counting its calls in compare_count(): run once
// outside the timed region, it tells how many comparisons each side makes.
IntCompare counting_int_compare();
long &compare_count();
} // namespace bench

#endif
