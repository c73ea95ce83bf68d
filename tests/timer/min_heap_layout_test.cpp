// SPDX-License-Identifier: MIT
// The heap's exact layout against a reference written plainly from its rules:
// after every step of a random run both must hold the same record in every
// slot. A multiset model only sees keys, so it cannot tell which of two equal
// keys comes first; the order of timers due at the same tick depends on
// exactly that, and it must not change when the sifts are made faster.
#include <deque>
#include <random>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "basesvc.h"
#include "timer/min_heap.h"

namespace
{
using namespace bs_internal;

// Push, pop and erase as the heap's rules state them, one step at a time:
// shift up past strictly later parents; shift down from the right child's
// index, taking the left child when there is no right one or the right one
// is strictly later, and stopping at the first child not strictly earlier.
class ReferenceHeap
{
public:
    void push(_bsTimerId_t *record, uint64_t key)
    {
        slots_.resize(count_ + 1);
        shift_up(count_++, {record, key});
    }

    _bsTimerId_t *pop()
    {
        if (count_ == 0)
            return nullptr;
        _bsTimerId_t *top = slots_[0].record;
        --count_;
        shift_down(0, slots_[count_]);
        index_.erase(top);
        return top;
    }

    void erase(_bsTimerId_t *record)
    {
        const auto found = index_.find(record);
        if (found == index_.end())
            return;
        const uint32_t slot = found->second;
        --count_;
        const Slot last = slots_[count_];
        if (slot > 0 && slots_[(slot - 1) / 2].key > last.key)
            shift_up(slot, last);
        else
            shift_down(slot, last);
        index_.erase(record);
    }

    uint32_t count() const
    {
        return count_;
    }
    _bsTimerId_t *record_at(uint32_t slot) const
    {
        return slots_[slot].record;
    }
    uint64_t key_at(uint32_t slot) const
    {
        return slots_[slot].key;
    }

private:
    struct Slot {
        _bsTimerId_t *record;
        uint64_t key;
    };

    void put(uint32_t slot, Slot what)
    {
        slots_[slot] = what;
        index_[what.record] = slot;
    }

    void shift_up(uint32_t hole, Slot what)
    {
        while (hole > 0 && slots_[(hole - 1) / 2].key > what.key) {
            put(hole, slots_[(hole - 1) / 2]);
            hole = (hole - 1) / 2;
        }
        put(hole, what);
    }

    void shift_down(uint32_t hole, Slot what)
    {
        uint32_t child = 2 * (hole + 1);
        while (child <= count_) {
            if (child == count_ || slots_[child].key > slots_[child - 1].key)
                --child;
            if (!(what.key > slots_[child].key))
                break;
            put(hole, slots_[child]);
            hole = child;
            child = 2 * (hole + 1);
        }
        put(hole, what);
    }

    std::vector<Slot> slots_;
    uint32_t count_ = 0;
    std::unordered_map<const _bsTimerId_t *, uint32_t> index_;
};

struct LayoutRun {
    unsigned seed;
    int records;
    uint64_t window; // keys lie in 0 .. window: small windows give many ties
};

void PrintTo(const LayoutRun &run, std::ostream *out)
{
    *out << "seed " << run.seed << ", " << run.records << " records, keys 0 + " << run.window;
}

class MinHeapLayout : public ::testing::TestWithParam<LayoutRun>
{
protected:
    void TearDown() override
    {
        while (min_heap_pop() != nullptr) {
        }
        min_heap_release();
    }

    // Every slot is compared after every step. The assertions are made only
    // from the first slot that differs: made for each of thousands of slots
    // at every step, their own cost was nearly all of the test's time (the
    // more so under valgrind), for the same verdict.
    void expect_same_layout(int step)
    {
        ASSERT_EQ(g_bs_timer_heap.count, reference_.count()) << "step " << step;
        for (uint32_t slot = 0; slot < reference_.count(); ++slot) {
            const _bsTimerId_t *record = g_bs_timer_heap.items[slot];
            if (record == reference_.record_at(slot) && min_heap_key_at(slot) == reference_.key_at(slot) &&
                record->heap_index == static_cast<int32_t>(slot))
                continue;
            ASSERT_EQ(g_bs_timer_heap.items[slot], reference_.record_at(slot)) << "step " << step << ", slot " << slot;
            ASSERT_EQ(min_heap_key_at(slot), reference_.key_at(slot)) << "step " << step << ", slot " << slot;
            ASSERT_EQ(g_bs_timer_heap.items[slot]->heap_index, static_cast<int32_t>(slot));
        }
    }

    ReferenceHeap reference_;
    std::deque<_bsTimerId_t> records_; // stable addresses
};

// Pushes, pops, erases, and the expiry pass's pop followed by the push of
// the same record with a later key, as a periodic timer is re-armed.
TEST_P(MinHeapLayout, EverySlotMatchesTheReference)
{
    const LayoutRun run = GetParam();
    std::mt19937 random(run.seed);
    std::vector<_bsTimerId_t *> pool;
    for (int i = 0; i < run.records; ++i) {
        records_.push_back(_bsTimerId_t{-1, 0, 0, 0, nullptr, nullptr});
        pool.push_back(&records_.back());
    }
    auto draw_key = [&] { return (uint64_t{random()} << 32 | random()) % (run.window + 1); };
    for (int step = 0; step < 20000; ++step) {
        _bsTimerId_t *record = pool[random() % pool.size()];
        const unsigned action = random() % 10;
        if (action < 4) {
            if (record->heap_index == -1) {
                const uint64_t key = draw_key();
                ASSERT_EQ(min_heap_push(record, key), 0);
                reference_.push(record, key);
            }
        } else if (action < 6) {
            ASSERT_EQ(min_heap_pop(), reference_.pop());
        } else if (action < 8) {
            _bsTimerId_t *top = min_heap_pop();
            ASSERT_EQ(top, reference_.pop());
            if (top != nullptr) {
                const uint64_t key = draw_key();
                ASSERT_EQ(min_heap_push(top, key), 0);
                reference_.push(top, key);
            }
        } else {
            min_heap_erase(record);
            reference_.erase(record);
            ASSERT_EQ(record->heap_index, -1);
        }
        ASSERT_NO_FATAL_FAILURE(expect_same_layout(step));
    }
    while (_bsTimerId_t *top = min_heap_pop())
        ASSERT_EQ(top, reference_.pop());
    EXPECT_EQ(reference_.pop(), nullptr);
}

// Heaps of a few records reach the one-child and last-slot cases often;
// large ones sift many levels. Windows of 0 to 7 make nearly every key tie.
INSTANTIATE_TEST_SUITE_P(Runs, MinHeapLayout,
                         ::testing::Values(LayoutRun{1, 5, 3}, LayoutRun{2, 16, 0}, LayoutRun{3, 40, 7},
                                           LayoutRun{4, 300, 20}, LayoutRun{5, 300, 1000000}, LayoutRun{6, 3000, 100},
                                           LayoutRun{7, 3000, UINT64_MAX - 1}));
} // namespace
