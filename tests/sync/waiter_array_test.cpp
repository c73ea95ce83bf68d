// SPDX-License-Identifier: MIT
#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "sync/waiter_array.h"

using namespace bs_internal;

namespace
{

// Records are only compared by address here, so fake ones will do.
xos_bit_event *fake_record(int i)
{
    // Each index gives its own address and the same index gives the same one, so tests can make
    // duplicates on purpose. Indexes must stay below 64.
    static char storage[64];
    return reinterpret_cast<xos_bit_event *>(&storage[i]);
}

// A failed ASSERT here leaves only this helper; the calling test goes on. Counts are compared
// first so that the loop stays within both sequences.
void expect_same(const bs_waiter_array &array, const std::vector<xos_bit_event *> &model)
{
    ASSERT_EQ(array.count, model.size());
    ASSERT_LE(array.count, array.capacity);
    for (size_t i = 0; i < model.size(); ++i)
        ASSERT_EQ(array.items[i], model[i]) << i;
}

// std::vector is the model: append is push_back, pop_back is back() and
// pop_back(), remove erases the first equal element.
TEST(WaiterArray, BehavesLikeAVectorOnRandomOperations)
{
    // The fixed seed makes each run repeat the same sequence of operations.
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        bs_waiter_array array = {nullptr, 0, 0};
        std::vector<xos_bit_event *> model;
        for (int step = 0; step < 400; ++step) {
            const int op = std::uniform_int_distribution<int>(0, 2)(random);
            // Only 16 different records over 400 steps, so duplicates are common and removing any
            // but the first match would show.
            xos_bit_event *record = fake_record(std::uniform_int_distribution<int>(0, 15)(random));
            if (op == 0) {
                // Room is reserved before the append, starting from an array with no storage at
                // all.
                ASSERT_TRUE(waiter_array_reserve(array, array.count + 1));
                waiter_array_append(array, record);
                model.push_back(record);
            } else if (op == 1 && !model.empty()) {
                ASSERT_EQ(waiter_array_pop_back(array), model.back());
                model.pop_back();
            } else {
                // Also reached by a pop drawn on an empty model; the remove must then report
                // false.
                const auto found = std::find(model.begin(), model.end(), record);
                ASSERT_EQ(waiter_array_remove(array, record), found != model.end());
                if (found != model.end())
                    model.erase(found);
            }
            expect_same(array, model);
        }
        waiter_array_release(array);
        EXPECT_EQ(array.items, nullptr);
        EXPECT_EQ(array.count, 0u);
        EXPECT_EQ(array.capacity, 0u);
    }
}

TEST(WaiterArray, ReserveKeepsEntriesAndNeverShrinks)
{
    bs_waiter_array array = {nullptr, 0, 0};
    ASSERT_TRUE(waiter_array_reserve(array, 3));
    for (int i = 0; i < 3; ++i)
        waiter_array_append(array, fake_record(i));
    ASSERT_TRUE(waiter_array_reserve(array, 1000));
    EXPECT_GE(array.capacity, 1000u);
    const uint32_t grown = array.capacity;
    // One is below both the capacity and the three entries held, so the call must succeed without
    // changing the capacity.
    ASSERT_TRUE(waiter_array_reserve(array, 1));
    EXPECT_EQ(array.capacity, grown);
    expect_same(array, {fake_record(0), fake_record(1), fake_record(2)});
    waiter_array_release(array);
}

TEST(WaiterArray, ImpossibleSizeFailsAndChangesNothing)
{
    bs_waiter_array array = {nullptr, 0, 0};
    ASSERT_TRUE(waiter_array_reserve(array, 2));
    waiter_array_append(array, fake_record(1));
    // Copies only the pointer and the counts, not the entries, so just one of the two records may
    // be released.
    const bs_waiter_array before = array;
    // With 8-byte pointers this would take about 32 GiB. The failed call must keep the old block,
    // whose entry is read again below.
    EXPECT_FALSE(waiter_array_reserve(array, UINT32_MAX));
    EXPECT_EQ(array.items, before.items);
    EXPECT_EQ(array.count, before.count);
    EXPECT_EQ(array.capacity, before.capacity);
    EXPECT_EQ(array.items[0], fake_record(1));
    waiter_array_release(array);
}

} // namespace
