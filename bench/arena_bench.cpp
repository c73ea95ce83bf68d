// SPDX-License-Identifier: MIT
// Small blocks as applications use them, allocation and free both timed:
// alloc + free pairs (each block freed before the next is taken) and
// fill-then-free (a batch of blocks taken, then all freed). An arena
// allocator's BS_Malloc + BS_Free against the same-shape bump floor, glibc
// malloc, mimalloc and jemalloc. The arena is put back to its fresh state
// between batches, outside the timed region, so it never runs out; its pages
// are mapped and touched once before timing starts, and so are the peers'
// after their first batch.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "basesvc.h"
#include "bench_options.h"
#include "floor.h"
#include "peer_allocators.h"

namespace
{

constexpr int kBatch = 16384;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Room for a batch, its headers and alignment, and the byte that must stay
// free at the end.
unsigned int arena_bytes(unsigned int size)
{
    return kBatch * (size + 8) + 8;
}

// One allocator as the benchmark drives it: allocate and release one block,
// and reset (untimed) after each batch.
struct Arena {
    BSAllocator *allocator;

    explicit Arena(unsigned int size) : allocator(BS_New_Block_Allocator("bench", arena_bytes(size)))
    {
        std::memset(allocator->base, 0, allocator->length);
    }
    ~Arena()
    {
        BS_Delete_Allocator(allocator);
    }
    void *allocate(unsigned int size)
    {
        return BS_Malloc(allocator, size);
    }
    void release(void *block)
    {
        BS_Free(allocator, block);
    }
    // Back to the freshly created state through the public fields.
    void reset()
    {
        allocator->cursor = allocator->base;
        allocator->used_bytes = 0;
        allocator->waste_bytes = 0;
    }
};

struct BumpFloor {
    std::vector<char> memory;
    FloorArena arena;

    explicit BumpFloor(unsigned int size)
        : memory(arena_bytes(size)), arena{memory.data(), memory.data() + memory.size()}
    {
    }
    void *allocate(unsigned int size)
    {
        return floor_bump_allocate(&arena, size);
    }
    void release(void *block)
    {
        floor_bump_free(&arena, block);
    }
    void reset()
    {
        arena.cursor = memory.data();
    }
};

struct Peer {
    bench::PeerAllocator calls;

    void *allocate(unsigned int size)
    {
        return calls.allocate(size);
    }
    void release(void *block)
    {
        calls.release(block);
    }
    void reset() {}
};

template <typename Allocator> void alloc_free_pairs(benchmark::State &state, Allocator &allocator)
{
    const unsigned int size = static_cast<unsigned int>(state.range(0));
    void *last = nullptr;
    for (auto _ : state) {
        allocator.reset();
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            last = allocator.allocate(size);
            benchmark::DoNotOptimize(last);
            allocator.release(last);
        }
        state.SetIterationTime(seconds_since(start));
        if (last == nullptr)
            state.SkipWithError("allocation failed");
    }
    bench::set_ops_per_iteration(state, kBatch);
}

template <typename Allocator> void fill_then_free(benchmark::State &state, Allocator &allocator)
{
    const unsigned int size = static_cast<unsigned int>(state.range(0));
    std::vector<void *> blocks(kBatch);
    for (auto _ : state) {
        allocator.reset();
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            blocks[i] = allocator.allocate(size);
        benchmark::DoNotOptimize(blocks.data());
        for (int i = 0; i < kBatch; ++i)
            allocator.release(blocks[i]);
        state.SetIterationTime(seconds_since(start));
        if (blocks[kBatch - 1] == nullptr)
            state.SkipWithError("allocation failed");
    }
    bench::set_ops_per_iteration(state, kBatch);
}

template <template <typename> class Run> void run_arena(benchmark::State &state)
{
    Arena arena(static_cast<unsigned int>(state.range(0)));
    Run<Arena>::run(state, arena);
}

template <template <typename> class Run> void run_floor(benchmark::State &state)
{
    BumpFloor floor(static_cast<unsigned int>(state.range(0)));
    Run<BumpFloor>::run(state, floor);
}

template <template <typename> class Run> void run_peer(benchmark::State &state, const bench::PeerAllocator &calls)
{
    if (calls.allocate == nullptr) {
        state.SkipWithError("allocator library not loaded");
        for (auto _ : state) {
        }
        return;
    }
    Peer peer{calls};
    Run<Peer>::run(state, peer);
}

template <typename Allocator> struct Pairs {
    static void run(benchmark::State &state, Allocator &allocator)
    {
        alloc_free_pairs(state, allocator);
    }
};

template <typename Allocator> struct Fill {
    static void run(benchmark::State &state, Allocator &allocator)
    {
        fill_then_free(state, allocator);
    }
};

template <template <typename> class Run> void register_pattern(const std::string &scenario)
{
    bench::add(scenario, "basesvc", run_arena<Run>, bench::Timing::manual)->Arg(16)->Arg(64);
    bench::add(scenario, "floor", run_floor<Run>, bench::Timing::manual)->Arg(16)->Arg(64);
    bench::add(
        scenario, "glibc",
        [](benchmark::State &state) {
            run_peer<Run>(state, {malloc, free});
        },
        bench::Timing::manual)
        ->Arg(16)
        ->Arg(64);
    bench::add(
        scenario, "mimalloc", [](benchmark::State &state) { run_peer<Run>(state, bench::mimalloc_allocator()); },
        bench::Timing::manual)
        ->Arg(16)
        ->Arg(64);
    bench::add(
        scenario, "jemalloc", [](benchmark::State &state) { run_peer<Run>(state, bench::jemalloc_allocator()); },
        bench::Timing::manual)
        ->Arg(16)
        ->Arg(64);
}

[[maybe_unused]] const bool registered = [] {
    register_pattern<Pairs>("alloc_free_pairs");
    register_pattern<Fill>("fill_then_free");
    return true;
}();

} // namespace
