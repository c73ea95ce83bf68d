// SPDX-License-Identifier: MIT
// The library's objects live in memory from malloc, not from operator new:
// the library then needs no C++ runtime beside the C library, and a creation
// that finds no memory sees a null pointer, which it reports through its
// result (the library is built without exceptions).
#ifndef BASESVC_CORE_OBJECT_MEMORY_H
#define BASESVC_CORE_OBJECT_MEMORY_H

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

namespace bs_internal
{

// A T constructed from args in fresh heap memory (value-initialised when
// there are none), or null when there is no memory.
template <typename T, typename... Args> T *new_object(Args &&...args)
{
    static_assert(alignof(T) <= alignof(std::max_align_t), "malloc aligns for every fundamental type only");
    void *memory = std::malloc(sizeof(T));
    if (memory == nullptr)
        return nullptr;
    return new (memory) T(std::forward<Args>(args)...);
}

// Destroys an object made by new_object and releases its memory.
template <typename T> void delete_object(T *object)
{
    object->~T();
    std::free(object);
}

} // namespace bs_internal

#endif
