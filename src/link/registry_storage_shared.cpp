// SPDX-License-Identifier: MIT
// The shared library's registry storage. The library needs the C library
// alone, so the global operators are weak references, bound at load to the
// process's own (the application's replacements, else its C++ runtime's);
// a process without a C++ runtime has no vector code to share the storage
// with, and gets malloc and free.
//
// The static support library that the shared library carries (for
// BSAllocator's type information) would bring its own operator delete,
// hidden, which every reference here would then bind to instead of the
// process's. Its type-information classes need only the sized operator
// delete, for deleting destructors that never run on static objects; that
// one is defined below, so the linker takes nothing of the kind from the
// support library and operator delete(void *) stays the process's.
#include <cstdlib>
#include <new>

#include "mem/registry_storage.h"

void *operator new(std::size_t bytes, const std::nothrow_t &) noexcept __attribute__((weak));
void operator delete(void *storage) noexcept __attribute__((weak));

namespace
{
// The operator's tag, of the library's own: naming std::nothrow would bring
// in the support library's object for it and, with that, its whole
// exception machinery and unwinder.
const std::nothrow_t no_throw{};

using nothrow_new = void *(std::size_t, const std::nothrow_t &) noexcept;
using plain_delete = void(void *) noexcept;

// Both or neither: storage from one must go back to the other.
bool process_has_operators()
{
    nothrow_new *const allocate = &::operator new;
    plain_delete *const release = &::operator delete;
    return allocate != nullptr && release != nullptr;
}
} // namespace

void *bs_internal::registry_storage_allocate(std::size_t bytes) noexcept
{
    if (process_has_operators())
        return ::operator new(bytes, no_throw);
    return std::malloc(bytes);
}

void bs_internal::registry_storage_release(void *storage) noexcept
{
    if (process_has_operators())
        ::operator delete(storage);
    else
        std::free(storage);
}

// Only the sized form, on purpose: a definition of operator delete(void *)
// here would capture the references above. The version script keeps it out
// of the library's symbols, so it serves the library's own objects alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wsized-deallocation"
#endif
void operator delete(void *storage, std::size_t) noexcept
{
    bs_internal::registry_storage_release(storage);
}
