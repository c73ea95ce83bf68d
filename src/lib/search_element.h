// SPDX-License-Identifier: MIT
#ifndef BASESVC_LIB_SEARCH_ELEMENT_H
#define BASESVC_LIB_SEARCH_ELEMENT_H

#include <cstddef>
#include <cstdint>

namespace bs_internal
{

// Element index of an array (base, count, elem_size). Counts are 32-bit but
// the shell sort's inner loop steps below the array's first element, so
// indices are kept signed and wide enough for a negative one and count
// alike.
using ElementIndex = int64_t;

// Address of element index of a strided array. The offset is formed in
// size_t: for any element inside a real array it fits the address space, so
// the product never wraps on 32-bit targets either.
inline char *element_at(void *base, ElementIndex index, unsigned int elem_size)
{
    return static_cast<char *>(base) + static_cast<size_t>(index) * elem_size;
}

inline const char *element_at(const void *base, ElementIndex index, unsigned int elem_size)
{
    return static_cast<const char *>(base) + static_cast<size_t>(index) * elem_size;
}

// True when the last element's address lies beyond the top of the address
// space: such an array cannot exist, so every search takes it as an empty one
// rather than form addresses that wrap. count must be at least 1.
inline bool last_element_wraps(const void *base, unsigned int count, unsigned int elem_size)
{
    uintptr_t span;
    uintptr_t last;
    return __builtin_mul_overflow(static_cast<uintptr_t>(count - 1), static_cast<uintptr_t>(elem_size), &span) ||
           __builtin_add_overflow(reinterpret_cast<uintptr_t>(base), span, &last);
}

} // namespace bs_internal

#endif
