// SPDX-License-Identifier: MIT
// Arena arithmetic, one step at a time: where each block lands, where the
// cursor stops and how the bytes are counted, checked against hand-computed
// values after every step of each case.
#include <cstring>
#include <string>

#include "mem/allocator_fixture.h"

namespace
{

// Runs short scripts of allocator calls, each against a fresh arena, and compares the arena's
// state with hand-written values after each call. A step can name an earlier step by index to
// reuse its block, so run keeps what each step returned and what that block was filled with. The
// same table goes through two sets of entry points. Separate tests cover what the table does not
// show: the state of a new arena, the content of a header and a request made after everything was
// freed.
enum class Op { Malloc, Realloc, Free };

// Block offsets start at 4, because a header precedes the first block, so -1 cannot be mistaken
// for one.
constexpr long kRefused = -1;
// Realloc target meaning "a null block".
constexpr int kNullBlock = -1;

// In every row used plus waste equals cursor, since headers, padding and freed bytes all count as
// waste. Keep that sum when adding a row.
struct Step {
    Op op;
    // An index into the same case's steps, which must lie before this one, or kNullBlock for a
    // Realloc.
    int target;    // for Realloc and Free: the step whose block is used
    uint32_t size; // for Malloc and Realloc
    long block;    // expected block offset from base, or kRefused
    // The state after the step, also when it was refused: a refusal can still round the cursor up
    // to a multiple of 4 and count the padding as waste.
    uint32_t cursor;
    int32_t used;
    int32_t waste;
};

struct ArenaCase {
    const char *name;
    unsigned int length;
    std::vector<Step> steps;
};

Step malloc_step(uint32_t size, long block, uint32_t cursor, int32_t used, int32_t waste)
{
    return {Op::Malloc, 0, size, block, cursor, used, waste};
}

Step realloc_step(int target, uint32_t size, long block, uint32_t cursor, int32_t used, int32_t waste)
{
    return {Op::Realloc, target, size, block, cursor, used, waste};
}

Step free_step(int target, uint32_t cursor, int32_t used, int32_t waste)
{
    return {Op::Free, target, 0, 0, cursor, used, waste};
}

// In the growing case the 3-byte block ends at 19, so the new header goes at 20 and the block at
// 24, ending at 44. Used goes from 11 to 11 - 8 + 20 = 23, and waste from 8 to 8 + 1 padding + 4
// header + 8 old bytes = 21.
const ArenaCase kCases[] = {
    {"length 10 rounds to 12; a 0-byte request after 7 bytes is refused",
     10,
     {malloc_step(7, 4, 11, 7, 4), malloc_step(0, kRefused, 12, 7, 5)}},
    {"length 16: ending exactly at the end is refused, one byte less fits",
     16,
     {malloc_step(12, kRefused, 0, 0, 0), malloc_step(11, 4, 15, 11, 4)}},
    {"two 0-byte requests take a header each and distinct addresses",
     64,
     {malloc_step(0, 4, 4, 0, 4), malloc_step(0, 8, 8, 0, 8)}},
    {"free keeps the cursor and the next block goes after it",
     64,
     {malloc_step(8, 4, 12, 8, 4), free_step(0, 12, 0, 12), malloc_step(4, 16, 20, 4, 16)}},
    {"shrinking or same-size reallocation keeps the block and the header size",
     64,
     {malloc_step(8, 4, 12, 8, 4), realloc_step(0, 8, 4, 12, 8, 4), realloc_step(0, 5, 4, 12, 8, 4),
      free_step(0, 12, 0, 12)}},
    {"growing reallocation moves after the cursor, aligned, old bytes to waste",
     64,
     {malloc_step(8, 4, 12, 8, 4), malloc_step(3, 16, 19, 11, 8), realloc_step(0, 20, 24, 44, 23, 21)}},
    {"refused growth leaves the old block live and counted",
     32,
     {malloc_step(8, 4, 12, 8, 4), realloc_step(0, 20, kRefused, 12, 8, 4), free_step(0, 12, 0, 12)}},
    {"a refusal after an unaligned block keeps the cursor aligned",
     16,
     {malloc_step(1, 4, 5, 1, 4), malloc_step(3, 12, 15, 4, 11), malloc_step(0, kRefused, 16, 4, 12)}},
    {"reallocating a null block is a fresh allocation",
     64,
     {realloc_step(kNullBlock, 6, 4, 10, 6, 4), realloc_step(0, 9, 16, 25, 9, 16)}},
    {"requests near 4 GiB are refused, not wrapped into small ones",
     16,
     {malloc_step(0xFFFFFFFCu, kRefused, 0, 0, 0), malloc_step(0xFFFFFFFFu, kRefused, 0, 0, 0),
      realloc_step(kNullBlock, 0xFFFFFFF9u, kRefused, 0, 0, 0), malloc_step(3, 4, 7, 3, 4),
      realloc_step(3, 0xFFFFFFFEu, kRefused, 8, 3, 5)}},
};

struct Entry {
    const char *name;
    void *(*malloc_fn)(BSAllocator *, unsigned int);
    void *(*realloc_fn)(BSAllocator *, void *, unsigned int);
    void (*free_fn)(BSAllocator *, void *);
};

// The _Debug twins must give exactly the plain results, so every case runs
// through both sets.
const Entry kEntries[] = {
    {"plain", BS_Malloc, BS_Realloc, BS_Free},
    {"debug", BS_Malloc_Debug, BS_Realloc_Debug, BS_Free_Debug},
};

class ArenaTableTest : public bs_test::AllocatorTest
{
protected:
    void run(const ArenaCase &c, const Entry &entry);
};

// The byte differs from step to step, so a block holding another step's bytes is noticed.
void fill(void *block, uint32_t size, int step)
{
    std::memset(block, 0xA0 + step, size);
}

bool holds(const void *block, uint32_t size, int step)
{
    const unsigned char *bytes = static_cast<const unsigned char *>(block);
    for (uint32_t i = 0; i < size; ++i) {
        if (bytes[i] != static_cast<unsigned char>(0xA0 + step))
            return false;
    }
    return true;
}

void ArenaTableTest::run(const ArenaCase &c, const Entry &entry)
{
    BSAllocator *a = arena(c.length);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->length, (c.length + 3) & ~3u);
    // Free steps leave their slot null. A refused call stores null in its own slot and leaves its
    // target's alone, so a later step can still free the old block.
    std::vector<void *> blocks(c.steps.size(), nullptr);
    // The size each step's block was filled with and the step that filled it.
    std::vector<std::pair<uint32_t, int>> contents(c.steps.size(), {0, 0});
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step &step = c.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        void *result = nullptr;
        if (step.op == Op::Malloc) {
            result = entry.malloc_fn(a, step.size);
        } else if (step.op == Op::Realloc) {
            void *old = step.target == kNullBlock ? nullptr : blocks[step.target];
            result = entry.realloc_fn(a, old, step.size);
            if (result != nullptr && old != nullptr) {
                // Compares as many bytes as the block was filled with, not the new size: a shrink
                // from 8 to 5 stays in place and all 8 old bytes must still be there.
                EXPECT_TRUE(holds(result, contents[step.target].first, contents[step.target].second));
            }
        } else {
            entry.free_fn(a, blocks[step.target]);
        }
        if (step.op != Op::Free) {
            if (step.block == kRefused) {
                EXPECT_EQ(result, nullptr);
            } else {
                ASSERT_NE(result, nullptr);
                EXPECT_EQ(bs_test::arena_offset(a, result), static_cast<uintptr_t>(step.block));
                bool same_block = step.op == Op::Realloc && step.target != kNullBlock && result == blocks[step.target];
                if (same_block) {
                    // A block kept in place is not refilled, so it carries on the size and pattern
                    // of the step that filled it.
                    contents[i] = contents[step.target];
                } else {
                    fill(result, step.size, static_cast<int>(i));
                    contents[i] = {step.size, static_cast<int>(i)};
                }
            }
            blocks[i] = result;
        }
        EXPECT_EQ(bs_test::cursor_offset(a), step.cursor);
        EXPECT_EQ(a->used_bytes, step.used);
        EXPECT_EQ(a->waste_bytes, step.waste);
        EXPECT_TRUE(bs_test::arena_accounts(a));
    }
}

TEST_F(ArenaTableTest, EveryCaseThroughPlainAndDebugEntries)
{
    for (const Entry &entry : kEntries) {
        for (const ArenaCase &c : kCases) {
            SCOPED_TRACE(std::string(entry.name) + ": " + c.name);
            run(c, entry);
        }
    }
}

using ArenaTest = bs_test::AllocatorTest;

TEST_F(ArenaTest, FreshArenaIsZeroedAndPageAligned)
{
    // 12289 bytes round up to 12292, which reaches four bytes into a fourth page.
    BSAllocator *a = arena(4096 * 3 + 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->kind, 1);
    EXPECT_EQ(a->length, 4096u * 3 + 4);
    EXPECT_EQ(a->cursor, a->base);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a->base) % 4096, 0u);
    const unsigned char *bytes = static_cast<const unsigned char *>(a->base);
    for (uint32_t i = 0; i < a->length; ++i)
        ASSERT_EQ(bytes[i], 0) << "at " << i;
}

TEST_F(ArenaTest, HeaderHoldsTheRequestedSizeUnrounded)
{
    BSAllocator *a = arena(64);
    void *block = BS_Malloc(a, 5);
    ASSERT_NE(block, nullptr);
    uint32_t header;
    // The header is the 4 bytes just before the block; a rounded size would read 8 here.
    std::memcpy(&header, static_cast<char *>(block) - 4, sizeof header);
    EXPECT_EQ(header, 5u);
}

TEST_F(ArenaTest, UsedUpArenaRefusesEvenAfterFrees)
{
    BSAllocator *a = arena(32);
    void *first = BS_Malloc(a, 20);
    ASSERT_NE(first, nullptr);
    BS_Free(a, first);
    // The first block ends at 24 and freeing it does not move the cursor. A header at 24 leaves 32
    // - 24 - 4 = 4 bytes, too few for 8.
    EXPECT_EQ(BS_Malloc(a, 8), nullptr);
    EXPECT_TRUE(bs_test::arena_accounts(a));
}

} // namespace
