// SPDX-License-Identifier: MIT
#include <cstddef>

#include "basesvc.h"
#include "lib/sort_center.h"

namespace
{

// The five samples of a range whose last element has index n: both ends, the
// middle and the middles of the two halves. They are distinct once n >= 4.
struct Samples {
    char *at[5];
};

// Not std::swap: a standard template instantiated here would be exported
// with the namespace's default visibility.
void exchange(char *&a, char *&b)
{
    char *const held = a;
    a = b;
    b = held;
}

Samples pick_samples(char *first, ptrdiff_t n, unsigned int elem_size)
{
    const ptrdiff_t mid = n / 2;
    const ptrdiff_t q1 = mid / 2;
    const ptrdiff_t q3 = mid + (n - mid) / 2;
    const ptrdiff_t size = elem_size;
    return {{first, first + q1 * size, first + mid * size, first + q3 * size, first + n * size}};
}

} // namespace

// Only the five pointers move; the array is read, never written. The order of
// the nine comparisons is part of the interface: callers see it through cmp.
char *bs_internal::median_of_samples(char *first, char *last, unsigned int elem_size,
                                     int (*cmp)(const void *, const void *))
{
    if (elem_size == 0 || last < first)
        return nullptr;
    Samples s = pick_samples(first, (last - first) / static_cast<ptrdiff_t>(elem_size), elem_size);
    char *&p1 = s.at[0];
    char *&p2 = s.at[1];
    char *&p3 = s.at[2];
    char *&p4 = s.at[3];
    char *&p5 = s.at[4];
    // p1 becomes the smallest of the first four; then p2..p5 hold the four
    // largest of all five.
    if (cmp(p1, p2) > 0)
        exchange(p1, p2);
    if (cmp(p1, p3) > 0)
        exchange(p1, p3);
    if (cmp(p1, p4) > 0)
        exchange(p1, p4);
    if (cmp(p1, p5) > 0)
        p5 = p1;
    // Of those four, drop the smallest: p2..p4 hold the three largest.
    if (cmp(p2, p3) > 0)
        exchange(p2, p3);
    if (cmp(p2, p4) > 0)
        exchange(p2, p4);
    if (cmp(p2, p5) <= 0)
        p2 = p5;
    // The smallest of the three largest is the median.
    if (cmp(p3, p4) > 0)
        exchange(p3, p4);
    if (cmp(p3, p2) > 0)
        exchange(p3, p2);
    return p3;
}
