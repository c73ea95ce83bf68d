#include <cstdint>

#include "basesvc.h"
#include "lib/search_element.h"

using bs_internal::element_at;
using bs_internal::ElementIndex;
using bs_internal::last_element_wraps;

namespace
{

// What one run of the binary search saw. probed is null when nothing was
// probed; otherwise it is the element probed last, at probed_index, and
// last_result is the comparison made there (0 exactly when the key matched).
struct BinaryProbe {
    const char *probed;
    ElementIndex probed_index;
    ElementIndex insertion_index;
    int last_result;
};

// The search shared by the three variants: probes the middle of lo..hi and
// closes the range past the probe, so at most floor(log2 count) + 1 elements
// are compared, and the first equal element probed is the one reported.
//
// The loop tracks the range as the address of its first element and its
// length, and turns addresses back into indices once at the end: that keeps
// everything it needs across the comparison calls in registers, and the
// next probe's address one shift, multiply and add away from the result of
// the last. The probes are those of lo + (hi - lo) / 2 on indices. Inlined
// into each variant, so that Lib_binarySearch, which needs no index, does
// not compute them.
__attribute__((always_inline)) inline BinaryProbe binary_probe(const void *key, const void *base, unsigned int count,
                                                               unsigned int elem_size, Lib_compareFunc cmp)
{
    if (count == 0 || elem_size == 0 || last_element_wraps(base, count, elem_size))
        return {nullptr, 0, 0, 0};
    const char *const first = static_cast<const char *>(base);
    const size_t step = elem_size;
    const char *lo = first;
    size_t length = count;
    const char *probed;
    int result;
    do {
        const size_t below = (length - 1) / 2;
        probed = lo + below * step;
        result = cmp(key, probed);
        if (result < 0) {
            length = below;
        } else if (result > 0) {
            lo = probed + step;
            length -= below + 1;
        } else {
            break;
        }
    } while (length > 0);
    const auto index_of = [first, step](const char *element) {
        return static_cast<ElementIndex>(static_cast<size_t>(element - first) / step);
    };
    return {probed, index_of(probed), index_of(lo), result};
}

bool found(const BinaryProbe &probe)
{
    return probe.probed != nullptr && probe.last_result == 0;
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
    return found(probe) ? const_cast<char *>(probe.probed) : nullptr;
}

void *Lib_binarySearchApprox(const void *key, const void *base, unsigned int count, unsigned int elem_size,
                             Lib_compareFunc cmp, int *out_cmp)
{
    const BinaryProbe probe = binary_probe(key, base, count, elem_size, cmp);
    if (out_cmp != nullptr)
        *out_cmp = probe.last_result;
    return const_cast<char *>(probe.probed);
}
