// SPDX-License-Identifier: MIT
// Fuzzes the timer heap against a std::multiset model: the input names a
// sequence of pushes, pops and erases over a pool of records, and after each
// one every record's position, the heap order and the model must agree.
//
// Keys are a base from the input plus offsets below 2^32, so the records'
// 32-bit deadlines cross the tick count's wrap while the keys stay ordered;
// the model orders the offsets.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "basesvc.h"
#include "timer/min_heap.h"
#include "timer/timer_memory.h"

namespace
{

using namespace bs_internal;

// More records than 32 slots, so the slot array grows three times.
constexpr size_t kRecords = 48;
constexpr uint32_t kWindow = 0xFFFFFFFF;

void require(bool condition)
{
    if (!condition)
        abort();
}

// Set to make the heap's next reservation fail, as when memory runs out.
bool g_refuse_memory = false;

void *reallocate_or_refuse(void *block, size_t size)
{
    return g_refuse_memory ? nullptr : realloc(block, size);
}

class HeapRun
{
public:
    explicit HeapRun(FuzzedDataProvider &input) : input_(input), records_(kRecords), offsets_(kRecords)
    {
        base_ = input.ConsumeIntegral<uint32_t>();
        for (_bsTimerId_t &record : records_)
            record = _bsTimerId_t{-1, 0, 0, 0, nullptr, nullptr};
    }

    void step()
    {
        switch (input_.ConsumeIntegralInRange<int>(0, 6)) {
        case 0:
        case 1:
        case 2:
            push(false);
            break;
        case 3:
            push(true);
            break;
        case 4:
            pop();
            break;
        default:
            erase();
            break;
        }
        check();
    }

    // Pops everything in model order, then frees the slot array, so the next
    // input starts from the zeroed heap the library starts with.
    void drain()
    {
        while (!model_.empty())
            pop();
        require(min_heap_pop() == nullptr);
        check();
        min_heap_release();
        require(g_bs_timer_heap.items == nullptr && g_bs_timer_heap.count == 0 && g_bs_timer_heap.capacity == 0);
    }

private:
    size_t index_of(const _bsTimerId_t *record) const
    {
        return static_cast<size_t>(record - records_.data());
    }

    _bsTimerId_t &pick()
    {
        return records_[input_.ConsumeIntegralInRange<size_t>(0, kRecords - 1)];
    }

    // Small offsets make many equal deadlines; large ones spread the window.
    uint32_t take_offset()
    {
        if (input_.ConsumeBool())
            return input_.ConsumeIntegralInRange<uint32_t>(0, 7);
        return input_.ConsumeIntegralInRange<uint32_t>(0, kWindow);
    }

    void push(bool refuse_memory)
    {
        _bsTimerId_t &record = pick();
        if (record.heap_index != -1)
            return;
        const uint32_t offset = take_offset();
        record.deadline = base_ + offset;
        const uint64_t key = uint64_t{base_} + offset;
        const bool full = g_bs_timer_heap.count == g_bs_timer_heap.capacity;
        const bs_min_heap_t before = g_bs_timer_heap;
        g_refuse_memory = refuse_memory;
        const int result = min_heap_push(&record, key);
        g_refuse_memory = false;
        if (refuse_memory && full) {
            // A failed reservation leaves the heap and the record as they were.
            require(result == -1 && record.heap_index == -1);
            require(g_bs_timer_heap.items == before.items && g_bs_timer_heap.count == before.count &&
                    g_bs_timer_heap.capacity == before.capacity);
            return;
        }
        require(result == 0);
        offsets_[index_of(&record)] = offset;
        model_.insert(offset);
    }

    void pop()
    {
        _bsTimerId_t *top = min_heap_pop();
        if (model_.empty()) {
            require(top == nullptr);
            return;
        }
        require(top != nullptr && top->heap_index == -1);
        const uint32_t offset = offsets_[index_of(top)];
        // Among equal deadlines any one may come first; the deadline must be
        // the model's earliest.
        require(offset == *model_.begin());
        model_.erase(model_.begin());
    }

    void erase()
    {
        _bsTimerId_t &record = pick();
        const bool in_heap = record.heap_index != -1;
        min_heap_erase(&record);
        require(record.heap_index == -1);
        if (!in_heap)
            return;
        const auto found = model_.find(offsets_[index_of(&record)]);
        require(found != model_.end());
        model_.erase(found);
    }

    // Runs after every step; tracing its own loops for coverage would only
    // slow the fuzzer down, the heap's branches are the ones that matter.
    __attribute__((no_sanitize("coverage"))) void check() const
    {
        const bs_min_heap_t &heap = g_bs_timer_heap;
        require(heap.count == model_.size() && heap.count <= heap.capacity);
        for (uint32_t i = 0; i < heap.count; ++i) {
            const _bsTimerId_t *record = heap.items[i];
            require(record->heap_index == static_cast<int32_t>(i));
            if (i > 0)
                require(min_heap_key_at((i - 1) / 2) <= min_heap_key_at(i));
        }
        size_t in_heap = 0;
        for (const _bsTimerId_t &record : records_) {
            require(bs_min_heap_elt_is_top(&record) == (record.heap_index == 0 ? 1 : 0));
            if (record.heap_index == -1)
                continue;
            require(record.heap_index >= 0 && static_cast<uint32_t>(record.heap_index) < heap.count);
            require(heap.items[record.heap_index] == &record);
            ++in_heap;
        }
        require(in_heap == heap.count);
        require(min_heap_top() == (heap.count == 0 ? nullptr : heap.items[0]));
        if (heap.count > 0)
            require(offsets_[index_of(heap.items[0])] == *model_.begin());
    }

    FuzzedDataProvider &input_;
    uint32_t base_;
    std::vector<_bsTimerId_t> records_;
    std::vector<uint32_t> offsets_; // each record's deadline - base_
    std::multiset<uint32_t> model_; // offsets of the records in the heap
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    g_timer_memory.reallocate = reallocate_or_refuse;
    FuzzedDataProvider input(data, size);
    HeapRun run(input);
    for (int steps = 0; steps < 512 && input.remaining_bytes() > 0; ++steps)
        run.step();
    run.drain();
    return 0;
}
