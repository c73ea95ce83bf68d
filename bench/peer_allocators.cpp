// SPDX-License-Identifier: MIT
#include "peer_allocators.h"

#include <cstdio>
#include <dlfcn.h>

namespace
{

void *symbol(void *library, const char *name)
{
    // dlsym takes a null handle as RTLD_DEFAULT and would search the whole process, so a failed
    // load has to stop here.
    return library == nullptr ? nullptr : dlsym(library, name);
}

void *open_private(const char *path)
{
    // RTLD_NOW binds every function at load, so an unresolved one fails here and not inside a
    // timed call.
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        std::fprintf(stderr, "peer allocator not loaded: %s\n", dlerror());
    return library;
}

// jemalloc's own entry points, mallocx(size, flags) and dallocx(block, flags),
// are the ones it does not share with glibc.
void *(*g_mallocx)(size_t, int) = nullptr;
void (*g_dallocx)(void *, int) = nullptr;

// Fits mallocx to the one-argument PeerAllocator shape; flags of 0 ask for default behaviour.
void *jemalloc_allocate(size_t size)
{
    return g_mallocx(size, 0);
}

void jemalloc_release(void *block)
{
    g_dallocx(block, 0);
}

} // namespace

bench::PeerAllocator bench::mimalloc_allocator()
{
    // Opened on the first call only and never closed, so the returned pointers stay valid; a
    // failed load is not retried.
    static void *const library = open_private(BENCH_MIMALLOC_LIBRARY);
    return {reinterpret_cast<void *(*)(size_t)>(symbol(library, "mi_malloc")),
            reinterpret_cast<void (*)(void *)>(symbol(library, "mi_free"))};
}

bench::PeerAllocator bench::jemalloc_allocator()
{
    static void *const library = open_private(BENCH_JEMALLOC_LIBRARY);
    g_mallocx = reinterpret_cast<void *(*)(size_t, int)>(symbol(library, "mallocx"));
    g_dallocx = reinterpret_cast<void (*)(void *, int)>(symbol(library, "dallocx"));
    // The wrappers call through these pointers unchecked, so they are handed out only when both
    // were found.
    if (g_mallocx == nullptr || g_dallocx == nullptr)
        return {nullptr, nullptr};
    return {jemalloc_allocate, jemalloc_release};
}
