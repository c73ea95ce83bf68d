// SPDX-License-Identifier: MIT
#include <cstddef>
#include <cstdint>
#include <type_traits>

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

// Every other size, which is at least 2: a single byte has a loop of its own.
struct RuntimeStride {
    size_t bytes;

    size_t size() const
    {
        return bytes;
    }
};

// The index of a search's bounds. The upper bound is inclusive and drops to
// one below the lower when the range closes at its start, so it is signed.
// An array whose last element lies inside the address space has at most
// SIZE_MAX / 2 + 1 elements of two bytes or more, so ptrdiff_t holds every
// index then; only single bytes on a 32-bit target need more.
template <typename Stride>
using BoundIndex =
    typename std::conditional<std::is_same<Stride, FixedStride<1>>::value && sizeof(ptrdiff_t) <= sizeof(unsigned int),
                              int64_t, ptrdiff_t>::type;

// The probe of lo..hi, both inclusive: lo + (hi - lo) / 2. Both bounds are
// at least 0 whenever a probe is made and their sum fits the unsigned type
// of their width, so it is that halved sum, one add and one shift.
template <typename Index> inline Index midpoint(Index lo, Index hi)
{
    using Unsigned = typename std::make_unsigned<Index>::type;
    return static_cast<Index>((static_cast<Unsigned>(lo) + static_cast<Unsigned>(hi)) / 2);
}

// The search shared by the three variants: probes the middle of lo..hi and
// closes the range past the probe, so at most floor(log2 count) + 1 elements
// are compared, and the first equal element probed is the one reported.
//
// Key, comparison, base and the two bounds are all the loop keeps across a
// comparison call, so they stay in the registers a call preserves, and the
// bounds being inclusive, the probe is formed in one add and one shift and
// each side's bound in one add. Only probed elements ever get an address, so
// none is formed past the last element, which may end at the very top of
// the address space. Inlined into each variant's search, so that
// Lib_binarySearch, which needs no insertion index, does not keep it.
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
    using Index = BoundIndex<Stride>;
    Index lo = 0;
    Index hi = static_cast<Index>(count) - 1;
    Index mid;
    int result;
    for (;;) {
        mid = midpoint(lo, hi);
        if (Prefetch) {
            const Index next_below = lo < mid ? midpoint(lo, mid - 1) : mid;
            const Index next_above = mid < hi ? midpoint(mid + 1, hi) : mid;
            __builtin_prefetch(first + static_cast<size_t>(next_below) * stride.size());
            __builtin_prefetch(first + static_cast<size_t>(next_above) * stride.size());
        }
        result = cmp(key, first + static_cast<size_t>(mid) * stride.size());
        // Each side tests for the closed range on its own: joined after the
        // two updates, the test had the compiler make one update conditional
        // and run it on both paths.
        if (result < 0) {
            hi = mid - 1;
            if (hi < lo)
                break;
        } else if (result > 0) {
            lo = mid + 1;
            if (hi < lo)
                break;
        } else {
            break;
        }
    }
    return {true, static_cast<size_t>(mid), static_cast<size_t>(lo), result};
}

// Arrays of more bytes than this are searched with the next probes
// requested ahead (see probe_range). The gain was measured on x86-64 only
// (when the requests came in: 0.87-0.89 of glibc's bsearch over 10^6 ints,
// against 1.00-1.04 for the same probes without them; docs/benchmarks.md
// has the latest run's figure); no ARM core has been measured, and
// emulation says nothing about caches, so there no array qualifies and the
// requests compile away.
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

// What each variant makes of a search, called with its probe, the array's
// first element and the element size: the position code, the matching
// element, or the element probed last and the result of its comparison.
struct PositionCode {
    int operator()(const BinaryProbe &probe, const char *, size_t) const
    {
        // Codes are formed in 32-bit unsigned arithmetic: an array of more
        // than 2^30 elements cannot be coded and its codes wrap.
        if (probe.any && probe.last_result == 0)
            return static_cast<int>(2u * static_cast<uint32_t>(probe.probed_index));
        return static_cast<int>(2u * static_cast<uint32_t>(probe.insertion_index) - 1u);
    }
};

// The index passes through an empty asm statement, which hides from the
// optimiser that the loop formed this address for its last comparison:
// otherwise it keeps that address in a register across every comparison
// call, one move per probe, to save one add here.
void *probed_element(const BinaryProbe &probe, const char *first, size_t elem_size)
{
    size_t index = probe.probed_index;
    __asm__("" : "+r"(index));
    return const_cast<char *>(first + index * elem_size);
}

struct MatchingElement {
    void *operator()(const BinaryProbe &probe, const char *first, size_t elem_size) const
    {
        return probe.any && probe.last_result == 0 ? probed_element(probe, first, elem_size) : nullptr;
    }
};

struct NearestElement {
    int *out_cmp;

    void *operator()(const BinaryProbe &probe, const char *first, size_t elem_size) const
    {
        if (out_cmp != nullptr)
            *out_cmp = probe.last_result;
        return probe.any ? probed_element(probe, first, elem_size) : nullptr;
    }
};

// One search, finished as the variant needs. Each element size's loop is a
// function of its own, which gets every register it needs across the
// comparison calls (in one function with the others, the comparison's
// address was reloaded from the stack at every probe) and finishes the
// variant's work itself, so that no probe is handed back through memory. The
// exported functions only pick the element size's function and jump to it.
template <typename Stride, typename Outcome>
__attribute__((noinline)) auto search_array(const void *key, const char *first, unsigned int count, Lib_compareFunc cmp,
                                            Stride stride, Outcome outcome)
{
    if (count == 0 || last_element_wraps(first, count, static_cast<unsigned int>(stride.size())))
        return outcome(BinaryProbe{false, 0, 0, 0}, first, stride.size());
    return outcome(probe_array(key, first, count, stride, cmp), first, stride.size());
}

// Words and pairs of words, the common element sizes, get loops with the
// size built in, and so do single bytes, whose indices may need more than
// ptrdiff_t; every other size multiplies at run time.
template <typename Outcome>
__attribute__((always_inline)) inline auto binary_search(const void *key, const void *base, unsigned int count,
                                                         unsigned int elem_size, Lib_compareFunc cmp, Outcome outcome)
{
    const char *const first = static_cast<const char *>(base);
    switch (elem_size) {
    case 4:
        return search_array(key, first, count, cmp, FixedStride<4>{}, outcome);
    case 8:
        return search_array(key, first, count, cmp, FixedStride<8>{}, outcome);
    case 1:
        return search_array(key, first, count, cmp, FixedStride<1>{}, outcome);
    case 0:
        return outcome(BinaryProbe{false, 0, 0, 0}, first, elem_size);
    default:
        return search_array(key, first, count, cmp, RuntimeStride{elem_size}, outcome);
    }
}

} // namespace

int Lib_binarySearchPos(const void *key, const void *base, unsigned int count, unsigned int elem_size,
                        Lib_compareFunc cmp)
{
    return binary_search(key, base, count, elem_size, cmp, PositionCode{});
}

void *Lib_binarySearch(const void *key, const void *base, unsigned int count, unsigned int elem_size,
                       Lib_compareFunc cmp)
{
    return binary_search(key, base, count, elem_size, cmp, MatchingElement{});
}

void *Lib_binarySearchApprox(const void *key, const void *base, unsigned int count, unsigned int elem_size,
                             Lib_compareFunc cmp, int *out_cmp)
{
    return binary_search(key, base, count, elem_size, cmp, NearestElement{out_cmp});
}
