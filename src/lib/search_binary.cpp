// SPDX-License-Identifier: MIT
#include <cstdint>

#include "basesvc.h"
#include "lib/search_element.h"

using bs_internal::last_element_wraps;

namespace
{

// What one run of the binary search saw. Nothing was probed when any is
// false; otherwise probed_index is the element probed last and last_result
// the comparison made there (0 exactly when the key matched).
struct BinaryProbe {
    bool any;
    size_t probed_index;
    size_t insertion_index;
    int last_result;
};

// The element size of a search: a constant for the sizes that get a loop of
// their own, so that each probe's address is one scaled add from its index.
template <size_t Size> struct FixedStride {
    static constexpr size_t size()
    {
        return Size;
    }
};

struct RuntimeStride {
    size_t bytes;

    size_t size() const
    {
        return bytes;
    }
};

// The probe of lo..hi - 1: lo + (hi - lo - 1) / 2. Where size_t is wider
// than the 32-bit count, lo + hi cannot wrap and (lo + hi - 1) / 2, the same
// index, takes two instructions fewer between one comparison and the next.
inline size_t midpoint(size_t lo, size_t hi)
{
    if (sizeof(size_t) > sizeof(unsigned int))
        return (lo + hi - 1) / 2;
    return lo + (hi - lo - 1) / 2;
}

// The search shared by the three variants: probes the middle of lo..hi and
// closes the range past the probe, so at most floor(log2 count) + 1 elements
// are compared, and the first equal element probed is the one reported.
//
// The range is tracked as the index of its first element and the index past
// its last, the probes being those of lo + (hi - lo) / 2 on inclusive bounds.
// Key, comparison, base and the two bounds are all the loop keeps across a
// comparison call, so they stay in the registers a call preserves. Only
// probed elements ever get an address, so none is formed past the last
// element, which may end at the very top of the address space. Inlined into
// each variant, so that Lib_binarySearch, which needs no insertion index,
// does not keep it.
//
// Over an array larger than the caches close to the processor, each probe
// first asks for the two elements the next probe may compare (the middles of
// the halves either side of this one), so that whichever the comparison
// picks is on its way while the comparison runs. Both lie inside the array.
// Smaller arrays go without: their probes mostly hit cached lines, and the
// requests would only lengthen the loop.
template <bool Prefetch, typename Stride>
__attribute__((always_inline)) inline BinaryProbe probe_range(const void *key, const char *first, size_t count,
                                                              Stride stride, Lib_compareFunc cmp)
{
    size_t lo = 0;
    size_t hi = count;
    size_t mid;
    int result;
    do {
        mid = midpoint(lo, hi);
        if (Prefetch) {
            const size_t next_below = lo < mid ? midpoint(lo, mid) : mid;
            const size_t next_above = mid + 1 < hi ? midpoint(mid + 1, hi) : mid;
            __builtin_prefetch(first + next_below * stride.size());
            __builtin_prefetch(first + next_above * stride.size());
        }
        result = cmp(key, first + mid * stride.size());
        if (result < 0)
            hi = mid;
        else if (result > 0)
            lo = mid + 1;
        else
            break;
    } while (lo < hi);
    return {true, mid, lo, result};
}

// Arrays of more bytes than this are searched with the next probes
// requested ahead (see probe_range). The gain was measured on x86-64 only
// (docs/benchmarks.md: 0.87-0.89 of glibc's bsearch over 10^6 ints, against
// 1.00-1.04 for the same probes without the requests); no ARM core has been
// measured, and emulation says nothing about caches, so there no array
// qualifies and the requests compile away.
#if defined(__x86_64__)
constexpr uint64_t kPrefetchAboveBytes = 256 * 1024;
#else
constexpr uint64_t kPrefetchAboveBytes = UINT64_MAX;
#endif

template <typename Stride>
__attribute__((always_inline)) inline BinaryProbe probe_array(const void *key, const char *first, unsigned int count,
                                                              Stride stride, Lib_compareFunc cmp)
{
    if (static_cast<uint64_t>(count) * stride.size() > kPrefetchAboveBytes)
        return probe_range<true>(key, first, count, stride, cmp);
    return probe_range<false>(key, first, count, stride, cmp);
}

// Words and pairs of words, the common element sizes, get loops with the
// size built in; every other size multiplies at run time.
__attribute__((always_inline)) inline BinaryProbe binary_probe(const void *key, const void *base, unsigned int count,
                                                               unsigned int elem_size, Lib_compareFunc cmp)
{
    if (count == 0 || elem_size == 0 || last_element_wraps(base, count, elem_size))
        return {false, 0, 0, 0};
    const char *const first = static_cast<const char *>(base);
    switch (elem_size) {
    case 4:
        return probe_array(key, first, count, FixedStride<4>{}, cmp);
    case 8:
        return probe_array(key, first, count, FixedStride<8>{}, cmp);
    default:
        return probe_array(key, first, count, RuntimeStride{elem_size}, cmp);
    }
}

bool found(const BinaryProbe &probe)
{
    return probe.any && probe.last_result == 0;
}

const void *probed_element(const BinaryProbe &probe, const void *base, unsigned int elem_size)
{
    return static_cast<const char *>(base) + probe.probed_index * elem_size;
}

} // namespace

int Lib_binarySearchPos(const void *key, const void *base, unsigned int count, unsigned int elem_size,
                        Lib_compareFunc cmp)
{
    const BinaryProbe probe = binary_probe(key, base, count, elem_size, cmp);
    // Codes are formed in 32-bit unsigned arithmetic: an array of more than
    // 2^30 elements cannot be coded and its codes wrap.
    if (found(probe))
        return static_cast<int>(2u * static_cast<uint32_t>(probe.probed_index));
    return static_cast<int>(2u * static_cast<uint32_t>(probe.insertion_index) - 1u);
}

void *Lib_binarySearch(const void *key, const void *base, unsigned int count, unsigned int elem_size,
                       Lib_compareFunc cmp)
{
    const BinaryProbe probe = binary_probe(key, base, count, elem_size, cmp);
    return found(probe) ? const_cast<void *>(probed_element(probe, base, elem_size)) : nullptr;
}

void *Lib_binarySearchApprox(const void *key, const void *base, unsigned int count, unsigned int elem_size,
                             Lib_compareFunc cmp, int *out_cmp)
{
    const BinaryProbe probe = binary_probe(key, base, count, elem_size, cmp);
    if (out_cmp != nullptr)
        *out_cmp = probe.last_result;
    return probe.any ? const_cast<void *>(probed_element(probe, base, elem_size)) : nullptr;
}
