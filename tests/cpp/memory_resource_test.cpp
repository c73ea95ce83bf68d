// SPDX-License-Identifier: MIT
// bs::arena_resource, bs::heap_resource and bs::allocator_resource: blocks of
// every power-of-two alignment that do not overlap, statistics that follow
// allocation and deallocation, std::pmr containers on top, and the errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory_resource>
#include <string>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "basesvc.hpp"
#include "cpp/cpp_test_support.h"
#include "support/child_process.h"

namespace
{
// Runs one table of sizes and alignments, plus statistics, container and failure checks, against
// three std::pmr resources built on BSAllocator. The table helper allocates every combination,
// stamps each block and returns the list, which the matching helper later hands back with the same
// sizes and alignments. Arena tests also read the allocator's raw cursor and base through the
// native handle, so the reported figures are compared with the memory really taken. Failure tests
// build either with or without exceptions, and the address-space test works in a child process
// because it lowers a process-wide limit.
constexpr std::size_t kAlignments[] = {1, 2, 4, 8, 16, 32, 64, 256, 4096};
constexpr std::size_t kSizes[] = {0, 1, 3, 7, 8, 24, 100};

// Keeps the size and alignment along with the address because deallocate must be given the same
// values as the allocate call that produced the block.
struct Block {
    char *at;
    std::size_t bytes;
    std::size_t alignment;
};

// Allocates every size at every alignment, an odd-sized block in between
// each so the allocator's own cursor is seldom aligned, fills each block with
// its own byte and checks the alignments; the blocks are left allocated.
std::vector<Block> allocate_table(std::pmr::memory_resource &resource)
{
    std::vector<Block> blocks;
    // Nine alignments times seven sizes, each with a one-byte filler, give 126 blocks. That stays
    // below 256, so the index cast to char is a different fill byte for every block.
    for (const std::size_t alignment : kAlignments) {
        for (const std::size_t bytes : kSizes) {
            blocks.push_back({static_cast<char *>(resource.allocate(1, 1)), 1, 1});
            auto *at = static_cast<char *>(resource.allocate(bytes, alignment));
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(at) % alignment, 0u) << bytes << " bytes at " << alignment;
            blocks.push_back({at, bytes, alignment});
        }
    }
    // Filling starts only after the last allocation and checking only after the last fill. A block
    // that reached into a neighbour would have overwritten it, or been overwritten, by the time
    // the bytes are compared. Zero-sized blocks write nothing and pass the comparison, so for them
    // only the alignment counts.
    for (std::size_t i = 0; i < blocks.size(); ++i)
        std::fill(blocks[i].at, blocks[i].at + blocks[i].bytes, static_cast<char>(i));
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const bool intact = std::all_of(blocks[i].at, blocks[i].at + blocks[i].bytes,
                                        [&](char c) { return c == static_cast<char>(i); });
        EXPECT_TRUE(intact) << "block " << i << " overlaps another";
    }
    return blocks;
}

void deallocate_all(std::pmr::memory_resource &resource, const std::vector<Block> &blocks)
{
    for (const Block &block : blocks)
        resource.deallocate(block.at, block.bytes, block.alignment);
}

// Distance from the arena's base to its cursor, which counts live blocks, returned blocks and
// padding alike. It is the figure that used plus waste has to add up to.
std::size_t arena_taken(const bs::arena_resource &arena)
{
    const BSAllocator *allocator = arena.native_handle();
    return static_cast<std::size_t>(static_cast<char *>(allocator->cursor) - static_cast<char *>(allocator->base));
}

TEST(CppArenaResource, ServesEveryAlignmentInsideTheArena)
{
    // The table fits with room to spare: from alignment 8 up each block costs its size plus its
    // alignment, so seven sizes at 4096 take about 28 KiB and the whole table about 32 KiB.
    bs::arena_resource arena("table", 64 * 1024);
    const std::vector<Block> blocks = allocate_table(arena);
    const auto *base = static_cast<const char *>(BS_Use_Block2_Allocator(arena.native_handle()));
    for (const Block &block : blocks) {
        EXPECT_GE(block.at, base);
        // The end is one past the last byte, so it may equal the end of the arena.
        EXPECT_LE(block.at + block.bytes, base + 64 * 1024);
    }
    deallocate_all(arena, blocks);
    EXPECT_EQ(arena.stats().used, 0u);
}

// A 64-bit atomic on a 4-aligned address faults on 32-bit ARM; every one of
// these must be placed on its own alignment.
TEST(CppArenaResource, HoldsSixtyFourBitAtomics)
{
    using Atomic = std::atomic<std::uint64_t>;
    bs::arena_resource arena("atomics", 64 * 1024);
    std::vector<Atomic *> atomics;
    for (int i = 0; i < 64; ++i) {
        (void)arena.allocate(static_cast<std::size_t>(i % 7) + 1, 1);
        // The filler before it runs from 1 to 7 bytes, so the atomics are requested from shifting
        // cursor positions.
        void *at = arena.allocate(sizeof(Atomic), alignof(Atomic));
        // Stops before the placement new, so no atomic is constructed on a misaligned address.
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(at) % alignof(Atomic), 0u);
        atomics.push_back(new (at) Atomic(0));
    }
    constexpr int kAdds = 2000;
    {
        // One thread adds to the low 32 bits and the other to the high 32 bits of the same
        // atomics. An add that was not atomic over all 64 bits could lose the other thread's half.
        bs_test::BoundedThread a([&] {
            for (int n = 0; n < kAdds; ++n)
                for (Atomic *atomic : atomics)
                    atomic->fetch_add(1);
        });
        bs_test::BoundedThread b([&] {
            for (int n = 0; n < kAdds; ++n)
                for (Atomic *atomic : atomics)
                    atomic->fetch_add(0x100000000ull);
        });
    }
    for (Atomic *atomic : atomics) {
        // Each half must reach 2000. The low half is far from 2^32, so it never carries into the
        // high one.
        EXPECT_EQ(atomic->load(), kAdds * 0x100000001ull);
        atomic->~Atomic();
        arena.deallocate(atomic, sizeof(Atomic), alignof(Atomic));
    }
}

TEST(CppArenaResource, StatisticsFollowEachBlock)
{
    bs::arena_resource arena("stats", 4096);
    EXPECT_EQ(arena.name(), "stats");
    struct Case {
        std::size_t bytes, alignment, taken_by_block;
    };
    // Up to 4 bytes of alignment the arena's own blocks serve; beyond, the
    // block is larger by the alignment.
    const Case cases[] = {{10, 1, 10}, {10, 4, 10}, {10, 8, 18}, {0, 16, 16}, {33, 64, 97}};
    for (const Case &c : cases) {
        void *block = arena.allocate(c.bytes, c.alignment);
        EXPECT_EQ(arena.stats().used, c.taken_by_block) << c.bytes << " at " << c.alignment;
        EXPECT_EQ(arena.stats().used + arena.stats().waste, arena_taken(arena));
        // Read after the allocation, since padding before the block may have raised the waste
        // already. Returning the block then only moves its bytes from used to waste: for 33 bytes
        // at 64, used drops from 97 to 0 and waste grows by 97.
        const std::size_t waste_before = arena.stats().waste;
        arena.deallocate(block, c.bytes, c.alignment);
        EXPECT_EQ(arena.stats().used, 0u);
        EXPECT_EQ(arena.stats().waste, waste_before + c.taken_by_block) << "the block goes back as waste";
    }
}

TEST(CppArenaResource, ContainersLiveInIt)
{
    bs::arena_resource arena("containers", 256 * 1024);
    {
        // The inner scope destroys both containers before the final check, which expects every
        // byte they took to be returned.
        std::pmr::vector<std::uint64_t> numbers(&arena);
        std::pmr::map<int, std::pmr::string> names(&arena);
        for (int i = 0; i < 200; ++i) {
            numbers.push_back(static_cast<std::uint64_t>(i) << 40);
            names.emplace(i, std::pmr::string("a name long enough to leave the small buffer", &arena));
        }
        EXPECT_EQ(numbers[199], 199ull << 40);
        EXPECT_EQ(names.at(150).size(), 44u);
        // The 200 strings alone hold 200 * 44 = 8800 characters, so used can exceed that only if
        // their buffers come from the arena as well as the map nodes.
        EXPECT_GT(arena.stats().used, 200 * 44u);
    }
    EXPECT_EQ(arena.stats().used, 0u);
}

// Without exceptions a resource that has no room ends the process with a
// message instead of throwing std::bad_alloc.
TEST(CppArenaResource, AFullArenaThrowsBadAlloc)
{
    bs::arena_resource arena("small", 256);
    // Being volatile, the value is unknown to the compiler, so the invalid alignment is seen by
    // allocate at run time only.
    volatile std::size_t not_a_power_of_two = 3;
    // The second request would fit by size alone, but 200 + 128 = 328 exceeds 256. The last one
    // would pass the 32-bit range once its alignment is added.
    const struct {
        std::size_t bytes;
        std::size_t alignment;
    } no_room[] = {
        {300, 1},
        {200, 128}, // the alignment needs room too
        {8, not_a_power_of_two},
        {UINT_MAX, 8},
    };
    for (const auto &request : no_room) {
#if defined(__cpp_exceptions)
        EXPECT_THROW((void)arena.allocate(request.bytes, request.alignment), std::bad_alloc) << request.bytes;
#else
        // The statement runs in a child process, so the parent's arena is untouched and the next
        // request starts from the same state.
        EXPECT_DEATH((void)arena.allocate(request.bytes, request.alignment),
                     "^bs::allocator_resource: no room for " + std::to_string(request.bytes) + " bytes aligned to " +
                         std::to_string(request.alignment) + "\n");
#endif
    }
#if defined(__cpp_exceptions)
    // Outgrown buffers become waste and are not reused, so a vector that doubles has taken 1 + 2 +
    // ... + 128 = 255 bytes when it asks for 256 more.
    std::pmr::vector<char> bytes(&arena);
    EXPECT_THROW(
        {
            for (int i = 0; i < 1000; ++i)
                bytes.push_back('x');
        },
        std::bad_alloc);
#endif
}

TEST(CppArenaResource, RejectsSizesItCannotMap)
{
    const auto code_for = [](std::size_t size) {
        // Starts with an unrelated error, so a constructor that left the code unset on success
        // would fail the check for size 1.
        std::error_code error = std::make_error_code(std::errc::interrupted);
        bs::arena_resource arena("bad", size, error);
        EXPECT_EQ(arena.native_handle() == nullptr, static_cast<bool>(error)) << size;
        return error;
    };
    EXPECT_EQ(code_for(0), std::errc::invalid_argument);
    EXPECT_EQ(code_for(UINT_MAX - 2), std::errc::invalid_argument) << "rounds past 2^32";
    if (sizeof(void *) == 4) {
        // More than a 32-bit process can map: the library would end the
        // process, the C++ layer reports it.
        EXPECT_NE(code_for(UINT_MAX - 4095), std::error_code());
    }
    EXPECT_EQ(code_for(1), std::error_code());
}

// An arena beyond the process's address-space limit fails instead of ending
// the process. Under a sanitizer, whose shadow memory needs the address space,
// and under qemu, which does not apply the limit to the emulated program, the
// limit cannot be used.
TEST(CppArenaResource, AnArenaBeyondTheAddressSpaceLimitFails)
{
#ifdef BASESVC_UNDER_SANITIZER
    GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
#else
    if (sizeof(void *) == 4)
        GTEST_SKIP() << "covered by the size beyond the 32-bit address space";
    const bs_test::ChildEnd end = bs_test::run_in_child([] {
        rlimit limit = {};
        getrlimit(RLIMIT_AS, &limit);
        // Lowers the soft limit to 512 MiB, half of the 1 GiB arena requested next.
        limit.rlim_cur = 512u << 20;
        setrlimit(RLIMIT_AS, &limit);
        std::error_code error;
        bs::arena_resource arena("huge", 1024u << 20, error);
        // The outcome travels to the parent as the exit status, where 0 means the expected error.
        return !error ? 1 : error == std::errc::not_enough_memory ? 0 : 2;
    });
    ASSERT_TRUE(end.exited) << "the child ended by signal " << end.signal;
    EXPECT_EQ(end.status, 0) << "1: no error, 2: another error";
#endif
}

TEST(CppHeapResource, ServesEveryAlignmentFromAnyThread)
{
    bs::heap_resource heap("heap");
    EXPECT_EQ(heap.name(), "heap");
    const auto run = [&] {
        for (int round = 0; round < 20; ++round)
            deallocate_all(heap, allocate_table(heap));
    };
    {
        bs_test::BoundedThread a(run);
        bs_test::BoundedThread b(run);
    }
    // These zeros hold whether or not blocks are outstanding, so they do not show that the rounds
    // returned everything.
    EXPECT_EQ(heap.stats().used, 0u) << "a heap allocator keeps no statistics";
    EXPECT_EQ(heap.stats().waste, 0u);
    std::pmr::string text("long enough to be allocated from the resource", &heap);
    EXPECT_EQ(text.size(), 45u);
}

TEST(CppAllocatorResource, AdaptsAnAllocatorItDoesNotOwn)
{
    BSAllocator *allocator = BS_New_Normal_Allocator("plain", 0);
    ASSERT_NE(allocator, nullptr);
    {
        bs::allocator_resource adapter(allocator);
        bs::allocator_resource second(allocator);
        bs::heap_resource other("other");
#if defined(__GXX_RTTI) || defined(__cpp_rtti)
        // Two distinct adapters are equal because they wrap the same allocator. The check is made
        // only where run-time type information is available, while the inequality below holds in
        // either build.
        EXPECT_TRUE(adapter == second) << "either can free the other's blocks";
#endif
        EXPECT_FALSE(adapter == other);
        void *block = adapter.allocate(100, 64);
        // Frees through the other adapter, which is what equality of memory resources promises.
        second.deallocate(block, 100, 64);
    }
    // Both adapters are gone here, yet the allocator still answers, so deleting it remains the
    // caller's task.
    EXPECT_EQ(BS_Allocator_Stat(allocator, nullptr, nullptr, nullptr), 0) << "the adapter left it alive";
    BS_Delete_Allocator(allocator);

    bs::arena_resource arena("arena", 1024);
    bs::allocator_resource over_arena(arena.native_handle());
#if defined(__GXX_RTTI) || defined(__cpp_rtti)
    EXPECT_TRUE(over_arena == arena);
#endif
    void *block = over_arena.allocate(16, 8);
    // 16 bytes plus 8 for the alignment. The block was taken through the adapter, but the arena
    // reports it because both read one allocator.
    EXPECT_EQ(arena.stats().used, 24u);
    arena.deallocate(block, 16, 8);
    EXPECT_EQ(arena.stats().used, 0u);
}

TEST(CppAllocatorResource, NamesKeepFifteenCharacters)
{
    // The name has 22 characters and is cut after the fifteenth without an error.
    bs::arena_resource arena("a-name-of-twenty-chars", 64);
    EXPECT_EQ(arena.name(), "a-name-of-twent");
}
} // namespace
