// SPDX-License-Identifier: MIT
#include "basesvc.h"
#include "lib/search_element.h"
#include "lib/sort_center.h"

using bs_internal::element_at;
using bs_internal::ElementIndex;

namespace
{

// A range of element indices, first and last both inclusive; empty when
// last < first.
struct Range {
    ElementIndex first;
    ElementIndex last;

    ElementIndex size() const
    {
        return last - first + 1;
    }
};

// Ranges shorter than this are left to the final insertion pass.
constexpr ElementIndex kMinPartitioned = 12;
// A deferred part is pushed only when it has at least this many elements. A
// popped range of exactly this size is still partitioned.
constexpr ElementIndex kMinDeferred = 11;
// Each deferred range is at least as large as everything sorted after it, so
// the depth grows by one at most per halving: 32 ranges cover any 32-bit
// count. If a comparison that is no ordering fills it anyway, the insertion
// pass finishes the job.
constexpr int kRangeStackSize = 32;

struct Array {
    void *base;
    unsigned int elem_size;
    Lib_compareFunc cmp;

    char *at(ElementIndex index) const
    {
        return element_at(base, index, elem_size);
    }
};

// The two parts left by a partition: first..left.last and right.first..last.
// When the scans meet on one element, it belongs to neither part.
struct Parts {
    Range left;
    Range right;
};

// Each scan stops at the edge of the range even when the comparison says go
// on. The edge test comes after the comparison, so a consistent ordering,
// which always stops inside the range, sees exactly the same calls.
Parts partition(const Array &a, Range range)
{
    char *pivot = bs_internal::median_of_samples(a.at(range.first), a.at(range.last), a.elem_size, a.cmp);
    Lib_swapMem(pivot, a.at(range.last), a.elem_size);
    pivot = a.at(range.last);
    ElementIndex i = range.first;
    ElementIndex j = range.last;
    for (;;) {
        while (a.cmp(a.at(i), pivot) < 0 && i < range.last)
            ++i;
        while (a.cmp(a.at(j), pivot) > 0 && j > range.first)
            --j;
        if (i >= j)
            break;
        // The exchange below carries the pivot element along.
        if (pivot == a.at(j))
            pivot = a.at(i);
        Lib_swapMem(a.at(i), a.at(j), a.elem_size);
        ++i;
        --j;
    }
    return {{range.first, i - 1}, {j + 1, range.last}};
}

} // namespace

// No recursion: the smaller part is worked on next and the larger one
// deferred on a fixed stack of ranges.
void Lib_quickSort(void *base, unsigned int count, unsigned int elem_size, Lib_compareFunc cmp)
{
    if (count < 2 || elem_size == 0)
        return;
    const Array array = {base, elem_size, cmp};
    Range deferred[kRangeStackSize];
    int depth = 0;
    Range current = {0, static_cast<ElementIndex>(count) - 1};
    for (;;) {
        if (current.size() < kMinPartitioned) {
            if (depth == 0)
                break;
            current = deferred[--depth];
        }
        const Parts parts = partition(array, current);
        if (parts.left.size() > parts.right.size()) {
            if (parts.left.size() >= kMinDeferred)
                deferred[depth++] = parts.left;
            current = parts.right;
        } else {
            if (parts.right.size() >= kMinDeferred)
                deferred[depth++] = parts.right;
            current = parts.left;
        }
        if (depth == kRangeStackSize)
            break;
    }
    // The ranges never partitioned are short and already in place relative
    // to each other, so this pass only sorts within them (and whatever was
    // left when the stack filled).
    Lib_insertSort(base, count, elem_size, cmp);
}
