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
BinaryProbe binary_probe(const void *key, const void *base, unsigned int count, unsigned int elem_size,
                         Lib_compareFunc cmp)
{
    BinaryProbe probe = {nullptr, 0, 0, 0};
    if (count == 0 || elem_size == 0 || last_element_wraps(base, count, elem_size))
        return probe;
    ElementIndex lo = 0;
    ElementIndex hi = static_cast<ElementIndex>(count) - 1;
    while (lo <= hi) {
        const ElementIndex mid = lo + (hi - lo) / 2;
        probe.probed = element_at(base, mid, elem_size);
        probe.probed_index = mid;
        probe.last_result = cmp(key, probe.probed);
        if (probe.last_result < 0)
            hi = mid - 1;
        else if (probe.last_result > 0)
            lo = mid + 1;
        else
            break;
    }
    probe.insertion_index = lo;
    return probe;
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
