// SPDX-License-Identifier: MIT
#ifndef BASESVC_BENCH_PEER_ALLOCATORS_H
#define BASESVC_BENCH_PEER_ALLOCATORS_H

#include <cstddef>

namespace bench
{
// An allocator brought in beside glibc's. mimalloc and jemalloc both replace
// malloc for the whole process when linked, which would take the glibc
// figures away; loaded privately (RTLD_LOCAL) they serve only the calls made
// through these pointers, while malloc stays glibc's.
struct PeerAllocator {
    void *(*allocate)(size_t size);
    void (*release)(void *block);
};

// Null members when the library cannot be loaded (jemalloc needs static TLS
// room: scripts/bench.sh raises glibc.rtld.optional_static_tls for it).
PeerAllocator mimalloc_allocator();
PeerAllocator jemalloc_allocator();
} // namespace bench

#endif
