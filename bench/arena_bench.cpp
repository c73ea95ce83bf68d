// Small allocations: an arena allocator's BS_Malloc against glibc malloc,
// mimalloc and jemalloc. Each iteration times one batch of allocations; the
// frees (for the peers) and the arena reset happen outside the timed region,
// so every allocator starts each batch warm and only allocation is measured,
// not mapping or first-touch page faults.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "basesvc.h"
#include "bench_options.h"
#include "peer_allocators.h"

namespace
{

constexpr int kBatch = 16384;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Puts the arena back into its freshly created state (cursor at base, no
// bytes counted) through its public fields; the pages stay mapped and
// touched from the first batch on.
void reset_arena(BSAllocator *arena)
{
    arena->cursor = arena->base;
    arena->used_bytes = 0;
    arena->waste_bytes = 0;
}

void allocate_arena(benchmark::State &state)
{
    const unsigned int size = static_cast<unsigned int>(state.range(0));
    // Room for the batch, its headers and alignment, and the byte that must
    // stay free at the end.
    BSAllocator *arena = BS_New_Block_Allocator("bench", kBatch * (size + 8) + 8);
    std::memset(arena->base, 0, arena->length);
    std::vector<void *> blocks(kBatch);
    for (auto _ : state) {
        reset_arena(arena);
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            blocks[i] = BS_Malloc(arena, size);
        benchmark::DoNotOptimize(blocks.data());
        state.SetIterationTime(seconds_since(start));
        if (blocks[kBatch - 1] == nullptr)
            state.SkipWithError("arena too small for the batch");
    }
    bench::set_ops_per_iteration(state, kBatch);
    BS_Delete_Allocator(arena);
}

template <typename Allocate, typename Release>
void allocate_batches(benchmark::State &state, Allocate allocate, Release release)
{
    const size_t size = static_cast<size_t>(state.range(0));
    std::vector<void *> blocks(kBatch);
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            blocks[i] = allocate(size);
        benchmark::DoNotOptimize(blocks.data());
        state.SetIterationTime(seconds_since(start));
        for (void *block : blocks)
            release(block);
    }
    bench::set_ops_per_iteration(state, kBatch);
}

void allocate_glibc(benchmark::State &state)
{
    allocate_batches(state, malloc, free);
}

void allocate_peer(benchmark::State &state, const bench::PeerAllocator &peer)
{
    if (peer.allocate == nullptr) {
        state.SkipWithError("allocator library not loaded");
        for (auto _ : state) {
        }
        return;
    }
    allocate_batches(state, peer.allocate, peer.release);
}

void allocate_mimalloc(benchmark::State &state)
{
    allocate_peer(state, bench::mimalloc_allocator());
}

void allocate_jemalloc(benchmark::State &state)
{
    allocate_peer(state, bench::jemalloc_allocator());
}

[[maybe_unused]] const bool registered = [] {
    for (auto fn : {std::make_pair("basesvc", allocate_arena), std::make_pair("glibc", allocate_glibc),
                    std::make_pair("mimalloc", allocate_mimalloc), std::make_pair("jemalloc", allocate_jemalloc)})
        bench::add("alloc", fn.first, fn.second, bench::Timing::manual)->Arg(16)->Arg(64);
    return true;
}();

} // namespace
