// SPDX-License-Identifier: MIT
// Seeded random runs of allocations, frees and reallocations on small arenas,
// checked against a model that predicts every result, cursor and count from
// the arena rules alone, and that tracks the bytes every live block must keep.
#include <algorithm>
#include <cstring>
#include <map>
#include <random>

#include "mem/allocator_fixture.h"

namespace
{

// The model of one arena: offsets from base, live blocks by address.
struct LiveBlock {
    uint32_t size;         // the size in the block's header
    unsigned char pattern; // every byte of the block holds this value
};

class ArenaModel
{
public:
    explicit ArenaModel(uint32_t length) : length_(length) {}

    // The offset a request would be served at, or -1, moving the model's
    // cursor exactly as the arena must.
    long allocate(uint32_t size)
    {
        uint64_t header = (cursor_ + 3) & ~uint64_t{3};
        waste_ += header - cursor_;
        cursor_ = header;
        if (header + 4 + size >= length_)
            return -1;
        cursor_ = header + 4 + size;
        waste_ += 4;
        used_ += size;
        return static_cast<long>(header + 4);
    }

    void retire(uint32_t size)
    {
        used_ -= size;
        waste_ += size;
    }

    uint64_t cursor() const
    {
        return cursor_;
    }
    uint64_t used() const
    {
        return used_;
    }
    uint64_t waste() const
    {
        return waste_;
    }

private:
    uint64_t length_;
    uint64_t cursor_ = 0;
    uint64_t used_ = 0;
    uint64_t waste_ = 0;
};

class ArenaRandomTest : public bs_test::AllocatorTest
{
protected:
    void run_seed(uint32_t seed);

    void check_counts(const BSAllocator *a, const ArenaModel &model)
    {
        ASSERT_TRUE(bs_test::arena_accounts(a));
        ASSERT_EQ(bs_test::cursor_offset(a), model.cursor());
        ASSERT_EQ(static_cast<uint64_t>(a->used_bytes), model.used());
        ASSERT_EQ(static_cast<uint64_t>(a->waste_bytes), model.waste());
    }

    // Live blocks lie inside the arena, 4-byte aligned, each after its own
    // header and before the next block's header, and keep their bytes.
    void check_blocks(const BSAllocator *a, const std::map<uintptr_t, LiveBlock> &live)
    {
        uintptr_t previous_end = 0;
        for (const auto &[offset, block] : live) {
            ASSERT_EQ(offset % 4, 0u);
            ASSERT_GE(offset, previous_end + 4) << "block at " << offset << " overlaps the one before";
            ASSERT_LE(offset + block.size, bs_test::cursor_offset(a));
            const unsigned char *bytes = static_cast<const unsigned char *>(a->base) + offset;
            uint32_t header;
            std::memcpy(&header, bytes - 4, sizeof header);
            ASSERT_EQ(header, block.size) << "header of block at " << offset;
            for (uint32_t i = 0; i < block.size; ++i)
                ASSERT_EQ(bytes[i], block.pattern) << "byte " << i << " of block at " << offset;
            previous_end = offset + block.size;
        }
    }
};

void ArenaRandomTest::run_seed(uint32_t seed)
{
    std::mt19937 rng(seed);
    const uint32_t length = 2048 + rng() % 8192;
    BSAllocator *a = arena(length);
    ASSERT_NE(a, nullptr);
    ArenaModel model(a->length);
    std::map<uintptr_t, LiveBlock> live;
    auto random_size = [&rng]() -> uint32_t {
        uint32_t pick = rng() % 16;
        if (pick == 0)
            return 0;
        if (pick == 1)
            return 0xFFFFFFF0u + rng() % 16; // near 4 GiB: always refused
        if (pick == 2)
            return rng() % 1024;
        return rng() % 48;
    };
    auto pick_live = [&]() {
        auto it = live.begin();
        std::advance(it, rng() % live.size());
        return it;
    };
    // Never 0, the value of untouched arena bytes.
    unsigned char next_pattern = 1;
    for (int op = 0; op < 400; ++op) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " op " + std::to_string(op));
        uint32_t choice = rng() % 10;
        if (live.empty() || choice < 4) {
            uint32_t size = random_size();
            long expected = model.allocate(size);
            void *block = BS_Malloc(a, size);
            if (expected < 0) {
                ASSERT_EQ(block, nullptr);
            } else {
                ASSERT_NE(block, nullptr);
                ASSERT_EQ(bs_test::arena_offset(a, block), static_cast<uintptr_t>(expected));
                std::memset(block, next_pattern, size);
                live[expected] = {size, next_pattern};
                next_pattern = static_cast<unsigned char>(next_pattern % 255 + 1);
            }
        } else if (choice < 7) {
            auto it = pick_live();
            BS_Free(a, static_cast<char *>(a->base) + it->first);
            model.retire(it->second.size);
            live.erase(it);
        } else {
            auto it = pick_live();
            void *old = static_cast<char *>(a->base) + it->first;
            uint32_t size = choice == 7 ? rng() % (it->second.size + 1) : random_size();
            void *block = BS_Realloc(a, old, size);
            if (size <= it->second.size) {
                ASSERT_EQ(block, old);
            } else {
                long expected = model.allocate(size);
                if (expected < 0) {
                    ASSERT_EQ(block, nullptr);
                } else {
                    ASSERT_NE(block, nullptr);
                    ASSERT_EQ(bs_test::arena_offset(a, block), static_cast<uintptr_t>(expected));
                    LiveBlock moved = it->second;
                    const unsigned char *bytes = static_cast<const unsigned char *>(block);
                    ASSERT_TRUE(std::all_of(bytes, bytes + moved.size, [&moved](unsigned char b) {
                        return b == moved.pattern;
                    })) << "the old bytes were not carried over";
                    model.retire(moved.size);
                    live.erase(it);
                    // The copied prefix keeps its pattern; the new tail gets
                    // it too, so the whole block is one value again.
                    std::memset(static_cast<char *>(block) + moved.size, moved.pattern, size - moved.size);
                    live[expected] = {size, moved.pattern};
                }
            }
        }
        check_counts(a, model);
        if (op % 20 == 0)
            check_blocks(a, live);
    }
    check_blocks(a, live);
}

TEST_F(ArenaRandomTest, MatchesTheModelOverManySeeds)
{
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        run_seed(seed);
        if (HasFatalFailure())
            return;
    }
}

} // namespace
