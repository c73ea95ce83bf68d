// SPDX-License-Identifier: MIT
#include <cstdlib>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "basesvc.h"
#include "timer/min_heap.h"
#include "timer/timer_memory.h"

namespace
{
using namespace bs_internal;

// Reallocations still granted before growth fails; -1 grants all of them.
int g_growth_grants = -1;

// Stands in for realloc in the heap's memory hook. A refusal returns null without touching the
// block, as realloc itself does, so the old arrays stay valid after a failed growth.
void *failing_reallocate(void *block, size_t size)
{
    if (g_growth_grants == 0)
        return nullptr;
    // Only a positive count runs down: -1 stays unlimited, and a count that reaches 0 refuses each
    // later call until a test sets it again.
    if (g_growth_grants > 0)
        --g_growth_grants;
    return realloc(block, size);
}

// The heap is one global; every test starts and ends with it empty.
class MinHeap : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_growth_grants = -1;
        g_timer_memory.reallocate = failing_reallocate;
    }
    void TearDown() override
    {
        // The heap holds pointers into records_, which dies with the fixture after this call, so
        // it is emptied while the records still exist.
        while (min_heap_pop() != nullptr) {
        }
        min_heap_release();
        g_timer_memory.reallocate = realloc;
    }

    _bsTimerId_t *make(uint32_t deadline)
    {
        // The leading -1 is heap_index, the mark of a record in no slot. A deque's push_back moves
        // no element, so pointers handed out earlier stay valid.
        records_.push_back(_bsTimerId_t{-1, deadline, 0, 0, nullptr, nullptr});
        return &records_.back();
    }
    // The key is the deadline itself unless a test gives one.
    _bsTimerId_t *push(uint32_t deadline)
    {
        return push_keyed(deadline, deadline);
    }
    _bsTimerId_t *push_keyed(uint32_t deadline, uint64_t key)
    {
        _bsTimerId_t *record = make(deadline);
        // EXPECT, not ASSERT: gtest's fatal assertions return without a value, so they do not
        // compile in a function that returns one.
        EXPECT_EQ(min_heap_push(record, key), 0);
        return record;
    }

    // Every record made by the test is either in its slot or marked -1, and
    // no parent lies after its child.
    void expect_invariants()
    {
        const bs_min_heap_t &heap = g_bs_timer_heap;
        ASSERT_LE(heap.count, heap.capacity);
        for (uint32_t i = 0; i < heap.count; ++i) {
            ASSERT_EQ(heap.items[i]->heap_index, static_cast<int32_t>(i));
            if (i > 0) {
                // The parent of slot i is (i - 1) / 2, so slots 3 and 4 both check against slot 1.
                // Equal keys are allowed.
                ASSERT_LE(min_heap_key_at((i - 1) / 2), min_heap_key_at(i)) << i;
            }
        }
        // The loop above goes from slots to records; this one goes back, and catches a record that
        // left the heap but kept its old index.
        for (const _bsTimerId_t &record : records_) {
            if (record.heap_index != -1) {
                ASSERT_GE(record.heap_index, 0);
                ASSERT_LT(static_cast<uint32_t>(record.heap_index), heap.count);
                ASSERT_EQ(heap.items[record.heap_index], &record);
            }
        }
    }

    std::deque<_bsTimerId_t> records_; // stable addresses
};

TEST_F(MinHeap, EmptyHeapPopsNull)
{
    EXPECT_EQ(min_heap_pop(), nullptr);
    EXPECT_EQ(min_heap_top(), nullptr);
}

TEST_F(MinHeap, SlotArrayGrowsThrough8And16To32)
{
    // The first push allocates 8 slots, and a push into a full array doubles it: the 9th gives 16,
    // the 17th 32, the 33rd 64.
    const struct {
        int pushes;
        uint32_t capacity;
    } steps[] = {{1, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 64}};
    int pushed = 0;
    for (const auto &step : steps) {
        // pushed carries over between rows, so the row for 8 adds only 7 records. Keys fall from
        // 1000, so each new record rises to the root.
        for (; pushed < step.pushes; ++pushed)
            push(static_cast<uint32_t>(1000 - pushed));
        EXPECT_EQ(g_bs_timer_heap.capacity, step.capacity) << step.pushes << " records";
        EXPECT_EQ(g_bs_timer_heap.count, static_cast<uint32_t>(step.pushes));
    }
    expect_invariants();
}

TEST_F(MinHeap, ReserveJumpsStraightToALargerNeed)
{
    // A need above the usual next size is taken exactly, here 100. Then 101 is met by doubling to
    // 200, and 50 already fits.
    ASSERT_EQ(min_heap_reserve(100), 0);
    EXPECT_EQ(g_bs_timer_heap.capacity, 100u);
    ASSERT_EQ(min_heap_reserve(101), 0);
    EXPECT_EQ(g_bs_timer_heap.capacity, 200u);
    ASSERT_EQ(min_heap_reserve(50), 0);
    EXPECT_EQ(g_bs_timer_heap.capacity, 200u) << "the array never shrinks";
}

// Growth reallocates the key array, then the slot array: whichever of the
// two fails, the push fails and the heap is as it was.
TEST_F(MinHeap, FailedGrowthLeavesEverythingAsItWas)
{
    // Eight records with keys 2 to 23 fill the first array, so the next push has to grow it.
    for (uint32_t i = 0; i < 8; ++i)
        push(i * 3 + 2);
    for (const int grants : {0, 1}) {
        SCOPED_TRACE(grants == 0 ? "the key array fails to grow" : "the slot array fails to grow");
        // This copies the heap's pointer and counters, not the slots. With one grant the key array
        // has already grown when the slot array is refused, yet capacity must still read 8.
        const bs_min_heap_t before = g_bs_timer_heap;
        g_growth_grants = grants;
        _bsTimerId_t *ninth = make(1);
        EXPECT_EQ(min_heap_push(ninth, ninth->deadline), -1);
        EXPECT_EQ(ninth->heap_index, -1);
        EXPECT_EQ(g_bs_timer_heap.items, before.items);
        EXPECT_EQ(g_bs_timer_heap.count, before.count);
        EXPECT_EQ(g_bs_timer_heap.capacity, before.capacity);
        // The failed push used up the grant, so it is given again to make the reservation fail at
        // the same array.
        g_growth_grants = grants;
        EXPECT_EQ(min_heap_reserve(9), -1);
        expect_invariants();
    }
    g_growth_grants = -1;
    _bsTimerId_t *ninth = make(1);
    EXPECT_EQ(min_heap_push(ninth, ninth->deadline), 0);
    EXPECT_EQ(min_heap_top(), ninth);
}

TEST_F(MinHeap, FirstReservationFailureLeavesTheHeapEmpty)
{
    g_growth_grants = 0;
    _bsTimerId_t *record = make(5);
    EXPECT_EQ(min_heap_push(record, record->deadline), -1);
    EXPECT_EQ(g_bs_timer_heap.items, nullptr);
    EXPECT_EQ(g_bs_timer_heap.count, 0u);
    EXPECT_EQ(g_bs_timer_heap.capacity, 0u);
}

TEST_F(MinHeap, PushEqualToTheRootLeavesTheRoot)
{
    _bsTimerId_t *root = push(5);
    _bsTimerId_t *same = push(5);
    EXPECT_EQ(min_heap_top(), root);
    EXPECT_EQ(same->heap_index, 1);
    EXPECT_EQ(min_heap_pop(), root);
    EXPECT_EQ(min_heap_pop(), same);
}

TEST_F(MinHeap, PopOfTheOnlyRecordMarksItOut)
{
    _bsTimerId_t *only = push(7);
    EXPECT_EQ(min_heap_pop(), only);
    EXPECT_EQ(only->heap_index, -1);
    EXPECT_EQ(g_bs_timer_heap.count, 0u);
    EXPECT_EQ(min_heap_pop(), nullptr);
}

TEST_F(MinHeap, EqualChildrenPromoteTheRightOne)
{
    // The slots are [1, 5, 5, 9]. The pop sinks 9 from the root; on the tie the right child rises,
    // 9 ends in slot 2 and the left 5 stays in slot 1.
    push(1);
    _bsTimerId_t *left = push(5);
    _bsTimerId_t *right = push(5);
    push(9); // slot 3, re-placed at the root by the pop
    min_heap_pop();
    EXPECT_EQ(min_heap_top(), right);
    EXPECT_EQ(left->heap_index, 1);
    expect_invariants();
}

TEST_F(MinHeap, AnOnlyLeftChildIsPromotedWhenEarlier)
{
    // [1, 2, 3, 4, 9]: the pop re-places 9; slot 1 then has only a left child.
    push(1);
    _bsTimerId_t *two = push(2);
    _bsTimerId_t *three = push(3);
    _bsTimerId_t *four = push(4);
    _bsTimerId_t *nine = push(9);
    // 2 rises to the root and leaves its hole in slot 1, whose right child would be slot 4, now
    // past the end. 4 rises in turn and 9 lands in slot 3.
    min_heap_pop();
    EXPECT_EQ(two->heap_index, 0);
    EXPECT_EQ(four->heap_index, 1);
    EXPECT_EQ(three->heap_index, 2);
    EXPECT_EQ(nine->heap_index, 3);
    expect_invariants();
}

TEST_F(MinHeap, EraseOfTheLastSlotOnlyShortensTheHeap)
{
    std::vector<_bsTimerId_t *> pushed;
    for (uint32_t d : {1u, 2u, 3u, 4u, 5u})
        pushed.push_back(push(d));
    // The erased record is itself the last one, so nothing may be moved into its hole; the other
    // four keep slots 0 to 3.
    min_heap_erase(pushed.back());
    EXPECT_EQ(pushed.back()->heap_index, -1);
    EXPECT_EQ(g_bs_timer_heap.count, 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(pushed[i]->heap_index, i);
}

TEST_F(MinHeap, EraseOfARecordOutOfTheHeapChangesNothing)
{
    push(1);
    push(2);
    _bsTimerId_t *outside = make(0);
    min_heap_erase(outside);
    EXPECT_EQ(g_bs_timer_heap.count, 2u);
    EXPECT_EQ(outside->heap_index, -1);
    expect_invariants();
}

TEST_F(MinHeap, EraseFromTheMiddleMovesTheLastRecordUpOrDown)
{
    // [1, 10, 2, 11, 12, 3, 4]: erasing 11 (slot 3) brings 4 above 10.
    std::vector<_bsTimerId_t *> r;
    for (uint32_t d : {1u, 10u, 2u, 11u, 12u, 3u, 4u})
        r.push_back(push(d));
    min_heap_erase(r[3]);
    EXPECT_EQ(r[6]->heap_index, 1);
    EXPECT_EQ(r[1]->heap_index, 3);
    expect_invariants();
    // Now [1, 4, 2, 10, 12, 3]: erasing 4 (slot 1) sinks the last record, 3,
    // no further than its hole, below 1 and above 10 and 12.
    min_heap_erase(r[6]);
    EXPECT_EQ(r[5]->heap_index, 1);
    expect_invariants();
    // Erasing the root of [1, 3, 2, 10, 12] re-places 12 there, and the earlier child, 2, rises
    // from slot 2.
    min_heap_erase(r[0]);
    EXPECT_EQ(min_heap_top(), r[2]);
    expect_invariants();
}

// Keys count on past the 32-bit deadlines, so a deadline beyond the tick
// wrap sorts after one before it, and a far deadline after an overdue one
// however far apart the two lie.
TEST_F(MinHeap, KeysOrderWhereDeadlinesWrap)
{
    // Each deadline is the low 32 bits of its key. By deadline alone 0x10 would precede
    // 0xFFFFFFF0, and a signed 32-bit difference would put 0x8000000F before 0x1, as they lie more
    // than 2^31 apart.
    _bsTimerId_t *after_wrap = push_keyed(0x10, 0x100000010u);
    _bsTimerId_t *far = push_keyed(0x8000000Fu, 0x18000000Fu);
    _bsTimerId_t *before_wrap = push_keyed(0xFFFFFFF0u, 0xFFFFFFF0u);
    _bsTimerId_t *overdue = push_keyed(0x1u, 0x1u);
    EXPECT_EQ(min_heap_pop(), overdue);
    EXPECT_EQ(min_heap_pop(), before_wrap);
    EXPECT_EQ(min_heap_pop(), after_wrap);
    EXPECT_EQ(min_heap_pop(), far);
}

TEST_F(MinHeap, EltIsTopOnlyForTheRoot)
{
    _bsTimerId_t *late = push(50);
    _bsTimerId_t *early = push(10);
    _bsTimerId_t *outside = make(0);
    EXPECT_EQ(bs_min_heap_elt_is_top(early), 1);
    EXPECT_EQ(bs_min_heap_elt_is_top(late), 0);
    // The answer depends on the slot, not the deadline: this record's 0 is earlier than both
    // others, but it is not in the heap.
    EXPECT_EQ(bs_min_heap_elt_is_top(outside), 0);
}

struct ModelRun {
    unsigned seed;
    uint64_t base;   // keys lie in base .. base + window
    uint64_t window; // small windows give many ties
};

// gtest would print the record's bytes, padding included.
void PrintTo(const ModelRun &run, std::ostream *out)
{
    *out << "seed " << run.seed << ", keys " << run.base << " + " << run.window;
}

// MinHeap already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class MinHeapModel : public MinHeap, public ::testing::WithParamInterface<ModelRun>
{
};

// A long random run of pushes, pops and erases against a std::multiset of
// keys; the invariants are checked after every step.
TEST_P(MinHeapModel, MatchesAMultisetOverRandomOperations)
{
    const ModelRun run = GetParam();
    std::mt19937 random(run.seed);
    constexpr int kRecords = 200;
    std::vector<_bsTimerId_t *> pool;
    for (int i = 0; i < kRecords; ++i)
        pool.push_back(make(0));
    std::multiset<uint64_t> model;
    // The full key is kept here because a record's deadline holds only 32 bits of it.
    std::map<const _bsTimerId_t *, uint64_t> keys;
    auto key = [&](const _bsTimerId_t *record) { return keys[record]; };

    for (int step = 0; step < 6000; ++step) {
        _bsTimerId_t *record = pool[random() % kRecords];
        const unsigned action = random() % 8;
        // A push drawn for a record already in the heap falls through to the pop below. Pushes and
        // removals therefore balance at about 40 of the 200 records, and the heap also runs empty
        // at times.
        if (action < 4 && record->heap_index == -1) {
            const uint64_t draw = uint64_t{random()} << 32 | random();
            // The + 1 makes the window inclusive: 7 gives offsets 0 to 7. Two 32-bit draws are
            // joined because a window can be wider than 32 bits.
            keys[record] = run.base + draw % (run.window + 1);
            record->deadline = static_cast<uint32_t>(key(record));
            ASSERT_EQ(min_heap_push(record, key(record)), 0);
            model.insert(key(record));
        } else if (action < 6) {
            _bsTimerId_t *top = min_heap_pop();
            if (model.empty()) {
                ASSERT_EQ(top, nullptr);
                continue;
            }
            ASSERT_NE(top, nullptr);
            ASSERT_EQ(top->heap_index, -1);
            // Keys are compared, not records, since the multiset cannot say which of several equal
            // keys should come first.
            ASSERT_EQ(key(top), *model.begin());
            // Erasing through an iterator removes one entry; erasing by value would drop every
            // equal key and put the counts out of step.
            model.erase(model.begin());
        } else if (record->heap_index != -1) {
            const uint64_t k = key(record);
            min_heap_erase(record);
            ASSERT_EQ(record->heap_index, -1);
            model.erase(model.find(k));
        }
        ASSERT_EQ(g_bs_timer_heap.count, model.size());
        // A fatal failure inside the helper returns only from the helper; this wrapper ends the
        // run at the first broken step.
        ASSERT_NO_FATAL_FAILURE(expect_invariants()) << "step " << step;
    }
    // What is left must drain in non-decreasing key order; 0 is the least key possible, so the
    // first pop passes.
    uint64_t previous = 0;
    while (_bsTimerId_t *top = min_heap_pop()) {
        ASSERT_GE(key(top), previous);
        previous = key(top);
    }
}

// Seeds 3 and 4 draw keys on both sides of 2^32, seed 5 on both sides of 2^31. Seed 6 has a window
// wider than 2^32, so two keys can share a deadline and still differ.
INSTANTIATE_TEST_SUITE_P(Runs, MinHeapModel,
                         ::testing::Values(ModelRun{1, 0, 1000000}, ModelRun{2, 0, 7}, ModelRun{3, 0xFFFFF000u, 0x2000},
                                           ModelRun{4, 0xC0000000u, 0x7FFFFFFF}, ModelRun{5, 0x7FFFFFF0u, 40},
                                           ModelRun{6, 0xFFFFFFF0u, 0x1FFFFFFFFu}));
} // namespace
