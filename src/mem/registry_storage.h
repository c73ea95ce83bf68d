// SPDX-License-Identifier: MIT
// Where the registry's storage comes from: the application's global
// operator new and operator delete, the ones the vector the header declares
// uses, so that the library and an application's own vector calls can free
// and grow what the other allocated (an application may replace both). The
// shared library and the static one each have their own definition, since
// they reach those operators differently (src/link/).
#ifndef BASESVC_MEM_REGISTRY_STORAGE_H
#define BASESVC_MEM_REGISTRY_STORAGE_H

#include <cstddef>

namespace bs_internal
{
// bytes of storage, or null when there is no memory; never throws.
void *registry_storage_allocate(std::size_t bytes) noexcept;
// Releases what registry_storage_allocate, or the vector, allocated.
void registry_storage_release(void *storage) noexcept;
} // namespace bs_internal

#endif
