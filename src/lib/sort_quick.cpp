// SPDX-License-Identifier: MIT
#include <cstddef>

#include "basesvc.h"
#include "lib/sort_center.h"

namespace
{

// A range of elements: its first element and its length in bytes. Lengths
// compare as element counts do (every range has the same element size), so
// the loop below never divides, and its scans step pointers, one add each.
// An empty range's first pointer may lie one past the array; it is never
// read.
struct Range {
    char *first;
    size_t bytes;
};

// Ranges shorter than this are left to the final insertion pass.
constexpr size_t kMinPartitioned = 12;
// A deferred part is pushed only when it has at least this many elements. A
// popped range of exactly this size is still partitioned.
constexpr size_t kMinDeferred = 11;
// Each deferred range is at least as large as everything sorted after it, so
// the depth grows by one at most per halving: 32 ranges cover any 32-bit
// count. If a comparison that is no ordering fills it anyway, the insertion
// pass finishes the job.
constexpr int kRangeStackSize = 32;

// The length in bytes of count elements; where that is more than the address
// space holds, the largest length, which no array reaches.
size_t bytes_of(size_t count, unsigned int elem_size)
{
    size_t bytes;
    return __builtin_mul_overflow(count, elem_size, &bytes) ? SIZE_MAX : bytes;
}

struct Array {
    unsigned int elem_size;
    Lib_compareFunc cmp;
};

// The two parts left by a partition: from the range's first element up to
// the one the scan from the left stopped at, and from past the one the scan
// from the right stopped at to the range's end. When the scans meet on one
// element, it belongs to neither part.
struct Parts {
    Range left;
    Range right;
};

// Each scan stops at the edge of the range even when the comparison says go
// on. The edge test comes after the comparison, so a consistent ordering,
// which always stops inside the range, sees exactly the same calls.
Parts partition(const Array &a, Range range)
{
    const size_t size = a.elem_size;
    char *const first = range.first;
    char *const last = first + range.bytes - size;
    char *pivot = bs_internal::median_of_samples(first, last, a.elem_size, a.cmp);
    Lib_swapMem(pivot, last, a.elem_size);
    pivot = last;
    char *left = first;
    char *right = last;
    for (;;) {
        while (a.cmp(left, pivot) < 0) {
            if (left == last)
                break;
            left += size;
        }
        while (a.cmp(right, pivot) > 0) {
            if (right == first)
                break;
            right -= size;
        }
        if (left >= right)
            break;
        // The exchange below carries the pivot element along.
        if (pivot == right)
            pivot = left;
        Lib_swapMem(left, right, a.elem_size);
        left += size;
        right -= size;
    }
    return {{first, static_cast<size_t>(left - first)}, {right + size, static_cast<size_t>(last - right)}};
}

} // namespace

// No recursion: the smaller part is worked on next and the larger one
// deferred on a fixed stack of ranges.
void Lib_quickSort(void *base, unsigned int count, unsigned int elem_size, Lib_compareFunc cmp)
{
    if (count < 2 || elem_size == 0)
        return;
    const Array array = {elem_size, cmp};
    const size_t min_partitioned = bytes_of(kMinPartitioned, elem_size);
    const size_t min_deferred = bytes_of(kMinDeferred, elem_size);
    Range deferred[kRangeStackSize];
    int depth = 0;
    Range current = {static_cast<char *>(base), static_cast<size_t>(count) * elem_size};
    for (;;) {
        if (current.bytes < min_partitioned) {
            if (depth == 0)
                break;
            current = deferred[--depth];
        }
        const Parts parts = partition(array, current);
        if (parts.left.bytes > parts.right.bytes) {
            if (parts.left.bytes >= min_deferred)
                deferred[depth++] = parts.left;
            current = parts.right;
        } else {
            if (parts.right.bytes >= min_deferred)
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
