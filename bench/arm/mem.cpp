// SPDX-License-Identifier: MIT
// Small blocks on ARM, alloc + free pairs of 16 bytes (each block freed
// before the next is taken): an arena allocator's BS_Malloc + BS_Free
// against the same-shape bump floor, glibc malloc, and mimalloc and
// jemalloc, Debian's ARM builds loaded privately beside glibc
// (bench/peer_allocators.cpp).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "basesvc.h"
#include "figure.h"
#include "floor.h"
#include "peer_allocators.h"

namespace
{

constexpr unsigned int kSize = 16;
constexpr long kPairs = 1000;
// Room for every pair of a figure (a first pass over n, then n and 2n for
// each repeat), with headers and alignment: the arena is not reset between
// them, so that the regions run the same code.
constexpr unsigned int kArenaBytes = (1 + 3 * arm_count::kRepeats) * kPairs * (kSize + 8) + 8;

template <typename Allocate, typename Release> void count_pairs(const char *name, Allocate allocate, Release release)
{
    auto pair = [&](long) {
        void *block = allocate(kSize);
        __asm__ volatile("" ::"r"(block) : "memory");
        release(block);
    };
    arm_count::per_call(name, kPairs, pair);
}

void count_arena()
{
    BSAllocator *allocator = arm_count::opaque(BS_New_Block_Allocator("counted", kArenaBytes));
    if (allocator == nullptr)
        return;
    std::memset(allocator->base, 0, allocator->length);
    count_pairs(
        "arena BS_Malloc + BS_Free 16 bytes", [allocator](unsigned int size) { return BS_Malloc(allocator, size); },
        [allocator](void *block) { BS_Free(allocator, block); });
    BS_Delete_Allocator(allocator);
}

void count_floor()
{
    static std::vector<char> memory(kArenaBytes);
    static FloorArena arena{memory.data(), memory.data() + memory.size()};
    FloorArena *a = arm_count::opaque(&arena);
    count_pairs(
        "floor bump allocate + free 16 bytes", [a](unsigned int size) { return floor_bump_allocate(a, size); },
        [a](void *block) { floor_bump_free(a, block); });
}

void count_peer(const char *name, bench::PeerAllocator peer)
{
    if (peer.allocate == nullptr || peer.release == nullptr)
        return;
    peer.allocate = arm_count::opaque(peer.allocate);
    peer.release = arm_count::opaque(peer.release);
    count_pairs(name, peer.allocate, peer.release);
}

} // namespace

int main()
{
    count_arena();
    count_floor();
    count_peer("glibc malloc + free 16 bytes", {malloc, free});
    count_peer("mimalloc mi_malloc + mi_free 16 bytes", bench::mimalloc_allocator());
    count_peer("jemalloc mallocx + dallocx 16 bytes", bench::jemalloc_allocator());
    return 0;
}
