// SPDX-License-Identifier: MIT
// The static library's registry storage: a program that links the archive
// links a C++ runtime too (the C++ driver's own, or the static support
// library that the link interface names for a C program), so the global
// operators are always there to call, the application's replacements
// included.
#include <new>

#include "mem/registry_storage.h"

void *bs_internal::registry_storage_allocate(std::size_t bytes) noexcept
{
    return ::operator new(bytes, std::nothrow);
}

void bs_internal::registry_storage_release(void *storage) noexcept
{
    ::operator delete(storage);
}
