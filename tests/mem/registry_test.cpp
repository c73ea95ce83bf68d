// SPDX-License-Identifier: MIT
// The registry and the statistics read through it: slots, numbering after
// deletions, totals, names, the heap kind's zero counts and the Block2
// helpers.
#include <cstring>
#include <string>

#include "mem/allocator_fixture.h"
#include "mem/registry.h"

namespace
{

using RegistryTest = bs_test::AllocatorTest;

// What one statistics query returned and wrote. The name is 16 characters long only when the query
// left no terminator in the buffer.
struct Report {
    int result;
    int used;
    int waste;
    std::string name;
};

// Neither 0 nor -1 nor a count these tests reach, so an output still holding it was not written.
constexpr int kUntouched = 0x5A5A5A5A;

// Runs one statistics query with sentinel outputs so a query that must not
// write can be told from one that wrote zeros.
template <typename Query> Report query(Query &&stat)
{
    int used = kUntouched;
    int waste = kUntouched;
    char name[16];
    // No terminator is put in, so strnlen has to bound the length: an untouched buffer comes back
    // as 16 x's.
    std::memset(name, 'x', sizeof name);
    int result = stat(&used, &waste, name);
    return {result, used, waste, std::string(name, strnlen(name, sizeof name))};
}

Report stat_index(int index)
{
    return query([index](int *u, int *w, char *n) { return BS_Allocator_Stat_Index(index, u, w, n); });
}

Report stat(BSAllocator *allocator)
{
    return query([allocator](int *u, int *w, char *n) { return BS_Allocator_Stat(allocator, u, w, n); });
}

TEST_F(RegistryTest, CreationAppendsInOrderAndDeletionLeavesANullSlot)
{
    // The registry belongs to the whole process and may already hold slots, so positions are taken
    // relative to its size at the start.
    size_t before = gg_allocator_set.size();
    BSAllocator *a = arena(64, "A");
    BSAllocator *b = heap("B");
    BSAllocator *c = keep(BS_New_Block2_Allocator("C", 64));
    ASSERT_EQ(gg_allocator_set.size(), before + 3);
    EXPECT_EQ(gg_allocator_set[before], a);
    EXPECT_EQ(gg_allocator_set[before + 1], b);
    EXPECT_EQ(gg_allocator_set[before + 2], c);

    // The slot is set to null, not erased, so the size stays and C keeps its index. In these
    // tests, deleting an allocator that came from arena, heap or keep is followed by forget.
    BS_Delete_Allocator(b);
    forget(b);
    ASSERT_EQ(gg_allocator_set.size(), before + 3);
    EXPECT_EQ(gg_allocator_set[before], a);
    EXPECT_EQ(gg_allocator_set[before + 1], nullptr);
    EXPECT_EQ(gg_allocator_set[before + 2], c);

    // Slots are not reused: the next allocator goes to the end.
    BSAllocator *d = heap("D");
    ASSERT_EQ(gg_allocator_set.size(), before + 4);
    EXPECT_EQ(gg_allocator_set[before + 1], nullptr);
    EXPECT_EQ(gg_allocator_set[before + 3], d);
}

TEST_F(RegistryTest, NumbersCloseUpAfterDeletionAndTotalsSkipTheDeleted)
{
    // Numbers count live allocators only, so the ones made here start at live_before; the totals
    // are likewise compared with what was there before.
    int live_before = BS_Allocator_Stat_Num();
    int used_before = 0;
    int waste_before = 0;
    ASSERT_EQ(BS_Allocator_Total(&used_before, &waste_before), 0);

    BSAllocator *a = arena(256, "A");
    BSAllocator *b = arena(256, "B");
    BSAllocator *c = heap("C");
    BSAllocator *d = arena(256, "D");
    // These 100 bytes would show up in the totals below if a deleted allocator were still counted.
    ASSERT_NE(BS_Malloc(a, 100), nullptr);
    ASSERT_NE(BS_Malloc(b, 7), nullptr);
    void *from_heap = BS_Malloc(c, 50);
    ASSERT_NE(from_heap, nullptr);
    void *freed = BS_Malloc(d, 30);
    ASSERT_NE(BS_Malloc(d, 2), nullptr);
    BS_Free(d, freed);
    EXPECT_EQ(BS_Allocator_Stat_Num(), live_before + 4);

    BS_Delete_Allocator(a);
    forget(a);
    EXPECT_EQ(BS_Allocator_Stat_Num(), live_before + 3);

    struct Expected {
        const char *name;
        int used;
        int waste;
    };
    // B has a 7-byte block after its 4-byte header. C is a heap allocator, so its 50 bytes are not
    // counted. In D the 30-byte block ends at 34, the next header goes at 36 after 2 bytes of
    // padding, and the 2-byte block ends at 42. Freeing the first block leaves 2 used and 40
    // wasted.
    const Expected expected[] = {{"B", 7, 4}, {"C", 0, 0}, {"D", 2, 4 + 30 + 4 + 2}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].name);
        Report r = stat_index(live_before + i);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.name, expected[i].name);
        EXPECT_EQ(r.used, expected[i].used);
        EXPECT_EQ(r.waste, expected[i].waste);
    }
    // The first number past the live ones, one far past them and two negative ones must fail
    // without writing to the outputs.
    for (int index : {live_before + 3, live_before + 100, -1, -1000}) {
        SCOPED_TRACE(index);
        Report r = stat_index(index);
        EXPECT_EQ(r.result, -1);
        EXPECT_EQ(r.used, kUntouched);
        EXPECT_EQ(r.waste, kUntouched);
        EXPECT_EQ(r.name, std::string(16, 'x'));
    }

    int used = -1;
    int waste = -1;
    EXPECT_EQ(BS_Allocator_Total(&used, &waste), 0);
    EXPECT_EQ(used, used_before + 7 + 0 + 2);
    EXPECT_EQ(waste, waste_before + 4 + 0 + 40);

    // A middle deletion renumbers the ones after it.
    BS_Delete_Allocator(b);
    forget(b);
    // B's number passes to C and D moves down by one, so live_before + 2 no longer names an
    // allocator.
    EXPECT_EQ(stat_index(live_before).name, "C");
    EXPECT_EQ(stat_index(live_before + 1).name, "D");
    EXPECT_EQ(stat_index(live_before + 2).result, -1);
    // The heap kind's blocks come from the C heap, so plain free releases this one.
    free(from_heap);
}

// The totals are the sums of what each live allocator reports, not only
// right in their differences: checked against the per-index statistics,
// before any allocator of this test exists and with some live.
TEST_F(RegistryTest, TotalsAreTheSumsOfTheLiveAllocatorsCounts)
{
    // A failed ASSERT in here ends only the lambda, so the later calls still run.
    const auto expect_totals_match_the_indexes = [] {
        int used_sum = 0;
        int waste_sum = 0;
        for (int index = 0; index < BS_Allocator_Stat_Num(); ++index) {
            const Report r = stat_index(index);
            ASSERT_EQ(r.result, 0) << index;
            used_sum += r.used;
            waste_sum += r.waste;
        }
        int used = -1;
        int waste = -1;
        ASSERT_EQ(BS_Allocator_Total(&used, &waste), 0);
        EXPECT_EQ(used, used_sum);
        EXPECT_EQ(waste, waste_sum);
    };
    expect_totals_match_the_indexes();
    BSAllocator *a = arena(256, "A");
    BSAllocator *b = heap("B");
    ASSERT_NE(BS_Malloc(a, 10), nullptr);
    expect_totals_match_the_indexes();
    // Leaves a null slot ahead of B's, which both the numbering and the totals have to step over.
    BS_Delete_Allocator(a);
    forget(a);
    expect_totals_match_the_indexes();
    BS_Delete_Allocator(b);
    forget(b);
    expect_totals_match_the_indexes();
}

// The library keeps the registry itself, in the representation of the
// vector the header declares: what an application reads through the vector
// must be the library's own slots, through every growth of the storage.
TEST_F(RegistryTest, TheVectorTheHeaderDeclaresShowsTheLibrarysSlots)
{
    const size_t before = gg_allocator_set.size();
    std::vector<BSAllocator *> made;
    size_t growths = 0;
    // Runs until the capacity has changed four times, however many allocators that takes from the
    // starting capacity.
    while (growths < 4) {
        const size_t capacity = gg_allocator_set.capacity();
        made.push_back(heap("grow"));
        growths += gg_allocator_set.capacity() != capacity ? 1 : 0;
        // Taken anew after each creation, since growth can move the slots. The end pointer is one
        // past the final slot, so last - first is the size.
        const bs_internal::registry_slots slots = bs_internal::registry_walk();
        ASSERT_EQ(gg_allocator_set.data(), slots.first);
        ASSERT_EQ(gg_allocator_set.size(), static_cast<size_t>(slots.last - slots.first));
        ASSERT_GE(gg_allocator_set.capacity(), gg_allocator_set.size());
        ASSERT_EQ(gg_allocator_set.back(), made.back());
    }
    ASSERT_EQ(gg_allocator_set.size(), before + made.size());
    for (size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(gg_allocator_set[before + i], made[i]);
}

TEST_F(RegistryTest, DeletingNullChangesNothingEvenWithNullSlots)
{
    // Puts a null slot in the registry first: a deletion that looked for the null handle among the
    // slots would find a match there.
    BSAllocator *gone = heap("gone");
    BS_Delete_Allocator(gone);
    forget(gone);
    BSAllocator *kept = heap("kept");
    std::vector<void *> snapshot = gg_allocator_set;
    int live = BS_Allocator_Stat_Num();
    BS_Delete_Allocator(nullptr);
    EXPECT_EQ(gg_allocator_set, snapshot);
    EXPECT_EQ(BS_Allocator_Stat_Num(), live);
    EXPECT_EQ(stat(kept).name, "kept");
}

TEST_F(RegistryTest, NamesAreCutTo15Characters)
{
    struct NameCase {
        const char *given;
        const char *kept;
    };
    const NameCase cases[] = {
        {"", ""},
        {"pool", "pool"},
        {"exactly15chars_", "exactly15chars_"},
        {"sixteen_chars_16", "sixteen_chars_1"},
        {"a name far longer than the field has room for", "a name far long"},
        {nullptr, ""},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.given == nullptr ? "null" : c.given);
        for (BSAllocator *allocator : {keep(BS_New_Normal_Allocator(c.given, 0)), arena(16, c.given)}) {
            ASSERT_NE(allocator, nullptr);
            EXPECT_EQ(allocator->name[15], '\0');
            EXPECT_STREQ(allocator->name, c.kept);
            // The 16 bytes copied out include the terminator; nothing past them.
            char out[24];
            std::memset(out, 'x', sizeof out);
            // Null is accepted for the counts a caller does not want.
            ASSERT_EQ(BS_Allocator_Stat(allocator, nullptr, nullptr, out), 0);
            EXPECT_STREQ(out, c.kept);
            EXPECT_EQ(std::string(out + 16, 8), std::string(8, 'x'));
        }
    }
}

TEST_F(RegistryTest, HeapKindPassesThroughAndReportsZero)
{
    BSAllocator *h = keep(BS_New_Normal_Allocator("heap", 10));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->kind, 0);
    // The length is rounded up to a multiple of 4 here as well, though no arena stands behind it:
    // base and cursor are null.
    EXPECT_EQ(h->length, 12u);
    EXPECT_EQ(h->base, nullptr);
    EXPECT_EQ(h->cursor, nullptr);

    char *block = static_cast<char *>(BS_Malloc(h, 100));
    ASSERT_NE(block, nullptr);
    std::memset(block, 'q', 100);
    char *grown = static_cast<char *>(BS_Realloc(h, block, 100000));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(std::string(grown, 100), std::string(100, 'q'));
    void *fresh = BS_Realloc(h, nullptr, 16);
    ASSERT_NE(fresh, nullptr);
    BS_Free(h, fresh);
    BS_Free(h, nullptr);

    Report r = stat(h);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.used, 0);
    EXPECT_EQ(r.waste, 0);
    EXPECT_EQ(r.name, "heap");

    // Deleting a heap allocator leaves its blocks valid heap blocks.
    BS_Delete_Allocator(h);
    forget(h);
    // Writes the last of the 100000 bytes, so the whole block, not just its start, must still be
    // usable once the allocator is gone.
    grown[99999] = 'z';
    EXPECT_EQ(grown[0], 'q');
    free(grown);
}

TEST_F(RegistryTest, Block2HelpersReportTheArenaBase)
{
    BSAllocator *block = arena(100, "block");
    BSAllocator *block2 = keep(BS_New_Block2_Allocator("block2", 100));
    BSAllocator *h = heap();
    ASSERT_NE(block2, nullptr);
    EXPECT_EQ(block2->kind, 1);
    EXPECT_EQ(block2->length, 100u);
    EXPECT_EQ(block2->cursor, block2->base);

    for (BSAllocator *a : {block, block2}) {
        ASSERT_NE(a->base, nullptr);
        // Moves the cursor off the base, to offset 14, so that a helper returning the cursor or
        // resetting the arena would fail the checks below.
        ASSERT_NE(BS_Malloc(a, 10), nullptr);
        void *cursor = a->cursor;
        int used = a->used_bytes;
        int waste = a->waste_bytes;
        EXPECT_EQ(BS_Use_Block2_Allocator(a), a->base);
        EXPECT_EQ(BS_Unuse_Block2_Allocator(a), 0);
        EXPECT_EQ(a->cursor, cursor);
        EXPECT_EQ(a->used_bytes, used);
        EXPECT_EQ(a->waste_bytes, waste);
    }
    // A null from BS_Use_Block2_Allocator does not tell a heap allocator from a null handle;
    // BS_Unuse_Block2_Allocator does, with 0 against -1.
    EXPECT_EQ(BS_Use_Block2_Allocator(h), nullptr);
    EXPECT_EQ(BS_Unuse_Block2_Allocator(h), 0);
    EXPECT_EQ(BS_Use_Block2_Allocator(nullptr), nullptr);
    EXPECT_EQ(BS_Unuse_Block2_Allocator(nullptr), -1);
}

TEST_F(RegistryTest, NullHandlesAndNullBlocksAreHarmless)
{
    EXPECT_EQ(BS_Malloc(nullptr, 8), nullptr);
    EXPECT_EQ(BS_Malloc_Debug(nullptr, 8), nullptr);
    // Stack memory that no allocator handed out: passing it on to the C heap, instead of stopping
    // at the null handle, would be invalid.
    char outside[8];
    EXPECT_EQ(BS_Realloc(nullptr, outside, 8), nullptr);
    EXPECT_EQ(BS_Realloc_Debug(nullptr, outside, 8), nullptr);
    BS_Free(nullptr, outside);
    BS_Free_Debug(nullptr, outside);

    Report r = stat(nullptr);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.used, kUntouched);
    EXPECT_EQ(r.waste, kUntouched);
    EXPECT_EQ(r.name, std::string(16, 'x'));

    BSAllocator *a = arena(64);
    ASSERT_NE(BS_Malloc(a, 8), nullptr);
    BS_Free(a, nullptr);
    BS_Free_Debug(a, nullptr);
    // Freeing null takes nothing from used and adds nothing to waste: the 8-byte block and its
    // 4-byte header still stand.
    EXPECT_EQ(a->used_bytes, 8);
    EXPECT_EQ(a->waste_bytes, 4);
}

} // namespace
