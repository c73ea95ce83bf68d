// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "basesvc.h"
#include "lib/sort_support.h"

namespace
{

using bs_test::compare_ints;
using bs_test::g_calls;
using bs_test::logged_compare_ints;
using bs_test::logged_probes;

const int kFive[] = {10, 20, 30, 40, 50};
constexpr unsigned int kIntSize = sizeof(int);

// Index of a returned element pointer, -1 for null.
long index_or_none(const void *element, const int *base)
{
    return element == nullptr ? -1 : static_cast<const int *>(element) - base;
}

struct SearchRow {
    int key;
    int position_code;
    long found_index;
    long approx_index;
    int approx_stored;
    long bsearch_index;
};

TEST(Search, SortedFiveTable)
{
    const SearchRow rows[] = {
        {5, -1, -1, 0, -1, -1}, {10, 0, 0, 0, 0, 0}, {15, 1, -1, 1, -1, -1}, {30, 4, 2, 2, 0, 2},
        {45, 7, -1, 4, -1, -1}, {50, 8, 4, 4, 0, 4}, {55, 9, -1, 4, 1, -1},
    };
    for (const SearchRow &row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(Lib_binarySearchPos(&row.key, kFive, 5, kIntSize, compare_ints), row.position_code);
        EXPECT_EQ(index_or_none(Lib_binarySearch(&row.key, kFive, 5, kIntSize, compare_ints), kFive), row.found_index);
        int stored = 99;
        EXPECT_EQ(index_or_none(Lib_binarySearchApprox(&row.key, kFive, 5, kIntSize, compare_ints, &stored), kFive),
                  row.approx_index);
        EXPECT_EQ(stored < 0 ? -1 : stored > 0 ? 1 : 0, row.approx_stored);
        EXPECT_EQ(index_or_none(Lib_binarySearchApprox(&row.key, kFive, 5, kIntSize, compare_ints, nullptr), kFive),
                  row.approx_index);
        EXPECT_EQ(index_or_none(Lib_bsearch(&row.key, kFive, 5, kIntSize, compare_ints), kFive), row.bsearch_index);
    }
}

// Empty arrays, element size 0 and an array whose last element would lie
// past the top of the address space are all searched as empty: no call.
TEST(Search, EmptyArraysCallNothing)
{
    const int key = 10;
    struct Empty {
        const char *what;
        const void *base;
        unsigned int count;
        unsigned int elem_size;
    };
    const Empty cases[] = {
        {"count 0", kFive, 0, kIntSize},
        {"elem_size 0", kFive, 5, 0},
        {"last element wraps", reinterpret_cast<const void *>(UINTPTR_MAX - 64), 2, 100},
        {"last element just wraps", reinterpret_cast<const void *>(UINTPTR_MAX - 64), 2, 65},
    };
    for (const Empty &c : cases) {
        SCOPED_TRACE(c.what);
        g_calls.clear();
        EXPECT_EQ(Lib_binarySearchPos(&key, c.base, c.count, c.elem_size, logged_compare_ints), -1);
        EXPECT_EQ(Lib_binarySearch(&key, c.base, c.count, c.elem_size, logged_compare_ints), nullptr);
        int stored = 99;
        EXPECT_EQ(Lib_binarySearchApprox(&key, c.base, c.count, c.elem_size, logged_compare_ints, &stored), nullptr);
        EXPECT_EQ(stored, 0);
        EXPECT_EQ(Lib_binarySearchApprox(&key, c.base, c.count, c.elem_size, logged_compare_ints, nullptr), nullptr);
        EXPECT_EQ(Lib_linearSearch(&key, c.base, c.count, c.elem_size, logged_compare_ints), nullptr);
        EXPECT_TRUE(g_calls.empty());
    }
    g_calls.clear();
    EXPECT_EQ(Lib_linearSearch(&key, kFive, 0, kIntSize, logged_compare_ints), nullptr);
    EXPECT_EQ(Lib_linearSearch(&key, kFive, 5, 0, logged_compare_ints), nullptr);
    for (int count : {0, -1, -5, INT32_MIN})
        EXPECT_EQ(Lib_bsearch(&key, kFive, count, kIntSize, logged_compare_ints), nullptr);
    for (int elem_size : {0, -4})
        EXPECT_EQ(Lib_bsearch(&key, kFive, 5, elem_size, logged_compare_ints), nullptr);
    EXPECT_TRUE(g_calls.empty());
}

// Orders an element by its address alone, so arrays can be placed where no
// memory is: the key holds the address an element is compared against.
int compare_addresses(const void *key, const void *element)
{
    const uintptr_t wanted = *static_cast<const uintptr_t *>(key);
    const uintptr_t at = reinterpret_cast<uintptr_t>(element);
    return (wanted > at) - (wanted < at);
}

// An array whose last element ends on the last byte of the address space is
// a real array: every search finds its elements and the places between and
// around them, without forming an address past its end (UBSan checks that
// in the sanitized build). Sizes 4 and 8 have loops of their own.
TEST(Search, ArrayEndingAtTheTopOfTheAddressSpace)
{
    for (unsigned int elem_size : {1u, 4u, 8u, 12u}) {
        constexpr unsigned int kCount = 5;
        const uintptr_t first = UINTPTR_MAX - uintptr_t{kCount} * elem_size + 1;
        const void *base = reinterpret_cast<const void *>(first);
        for (unsigned int index = 0; index < kCount; ++index) {
            SCOPED_TRACE(::testing::Message() << "elem_size " << elem_size << ", index " << index);
            const uintptr_t at = first + uintptr_t{index} * elem_size;
            EXPECT_EQ(Lib_binarySearchPos(&at, base, kCount, elem_size, compare_addresses),
                      static_cast<int>(2 * index));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(Lib_binarySearch(&at, base, kCount, elem_size, compare_addresses)),
                      at);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(Lib_linearSearch(&at, base, kCount, elem_size, compare_addresses)),
                      at);
            // Just past the element: absent, inserted after it.
            const uintptr_t after = at + (elem_size > 1 ? 1 : 0);
            if (elem_size > 1) {
                EXPECT_EQ(Lib_binarySearchPos(&after, base, kCount, elem_size, compare_addresses),
                          static_cast<int>(2 * index + 1));
                EXPECT_EQ(Lib_binarySearch(&after, base, kCount, elem_size, compare_addresses), nullptr);
            }
        }
        const uintptr_t below = first - 1;
        int stored = 0;
        SCOPED_TRACE(::testing::Message() << "elem_size " << elem_size);
        EXPECT_EQ(Lib_binarySearchPos(&below, base, kCount, elem_size, compare_addresses), -1);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(
                      Lib_binarySearchApprox(&below, base, kCount, elem_size, compare_addresses, &stored)),
                  first);
        EXPECT_LT(stored, 0);
        // Beyond the last element: the insertion index is count, whose
        // address would be one past the top.
        const uintptr_t top = UINTPTR_MAX;
        const uintptr_t last = first + uintptr_t{kCount - 1} * elem_size;
        if (elem_size > 1) {
            EXPECT_EQ(Lib_binarySearchPos(&top, base, kCount, elem_size, compare_addresses),
                      static_cast<int>(2 * kCount - 1));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(
                          Lib_binarySearchApprox(&top, base, kCount, elem_size, compare_addresses, &stored)),
                      last);
            EXPECT_GT(stored, 0);
        }
    }
}

TEST(Search, LinearSearchStopsAtFirstMatch)
{
    const int values[] = {5, 3, 9, 3, 1};
    struct Row {
        int key;
        long index;
        size_t calls;
    };
    for (const Row &row : {Row{3, 1, 2}, Row{7, -1, 5}, Row{5, 0, 1}, Row{1, 4, 5}}) {
        g_calls.clear();
        EXPECT_EQ(index_or_none(Lib_linearSearch(&row.key, values, 5, kIntSize, logged_compare_ints), values),
                  row.index)
            << row.key;
        EXPECT_EQ(g_calls.size(), row.calls) << row.key;
        for (const bs_test::Call &call : g_calls)
            EXPECT_EQ(call.first, &row.key) << "the key goes first, as given";
    }
}

using Probes = std::vector<long>;

Probes core_probes(const int *values, unsigned int count, int key)
{
    g_calls.clear();
    Lib_binarySearch(&key, values, count, kIntSize, logged_compare_ints);
    return logged_probes(values, kIntSize);
}

Probes bsearch_probes(const int *values, int count, int key)
{
    g_calls.clear();
    Lib_bsearch(&key, values, count, kIntSize, logged_compare_ints);
    return logged_probes(values, kIntSize);
}

TEST(Search, ProbeSequences)
{
    // A negative result keeps the probed element in Lib_bsearch's range, so it
    // can compare one element twice; the core closes the range past it.
    EXPECT_EQ(bsearch_probes(kFive, 5, 5), (Probes{2, 1, 0, 0}));
    EXPECT_EQ(bsearch_probes(kFive, 2, 5), (Probes{0, 0}));
    EXPECT_EQ(core_probes(kFive, 5, 5), (Probes{2, 0}));
    EXPECT_EQ(core_probes(kFive, 2, 5), (Probes{0}));
    EXPECT_EQ(bsearch_probes(kFive, 5, 55), (Probes{2, 3, 4}));
    EXPECT_EQ(core_probes(kFive, 5, 55), (Probes{2, 3, 4}));
    EXPECT_EQ(bsearch_probes(kFive, 5, 35), (Probes{2, 3, 3}));
    EXPECT_EQ(core_probes(kFive, 5, 35), (Probes{2, 3}));
    EXPECT_EQ(bsearch_probes(kFive, 1, 10), (Probes{0}));
}

// Among equal elements the first one probed is reported.
TEST(Search, EqualRunReportsFirstProbed)
{
    const int values[] = {1, 2, 2, 2, 2, 2, 3};
    const int key = 2;
    EXPECT_EQ(Lib_binarySearchPos(&key, values, 7, kIntSize, compare_ints), 6);
    EXPECT_EQ(Lib_binarySearch(&key, values, 7, kIntSize, compare_ints), &values[3]);
    EXPECT_EQ(Lib_bsearch(&key, values, 7, kIntSize, compare_ints), &values[3]);
}

struct SortedArray {
    std::vector<int> values;
    int key;
};

SortedArray random_sorted_array(std::mt19937 &rng)
{
    std::uniform_int_distribution<int> count_pick(0, 300);
    std::uniform_int_distribution<int> spread_pick(1, 1000);
    const int spread = spread_pick(rng);
    std::uniform_int_distribution<int> value_pick(-spread, spread);
    SortedArray a;
    a.values.resize(static_cast<size_t>(count_pick(rng)));
    for (int &v : a.values)
        v = value_pick(rng);
    std::sort(a.values.begin(), a.values.end());
    a.key = value_pick(rng);
    return a;
}

// The binary searches against std::lower_bound / upper_bound on many sorted
// arrays with duplicates, keys inside and outside them, and the probe bound.
TEST(Search, DifferentialAgainstLowerBound)
{
    std::mt19937 rng(20240611);
    for (int run = 0; run < 3000; ++run) {
        const SortedArray a = random_sorted_array(rng);
        const int *base = a.values.data();
        const unsigned int count = static_cast<unsigned int>(a.values.size());
        const long lower = std::lower_bound(a.values.begin(), a.values.end(), a.key) - a.values.begin();
        const long upper = std::upper_bound(a.values.begin(), a.values.end(), a.key) - a.values.begin();
        const bool present = lower < upper;
        SCOPED_TRACE(testing::Message() << "run " << run << " count " << count << " key " << a.key);

        g_calls.clear();
        const int code = Lib_binarySearchPos(&a.key, base, count, kIntSize, logged_compare_ints);
        const size_t bound = count == 0 ? 0 : static_cast<size_t>(std::floor(std::log2(count))) + 1;
        EXPECT_LE(g_calls.size(), bound);
        if (present) {
            ASSERT_EQ(code % 2, 0);
            EXPECT_GE(code / 2, lower);
            EXPECT_LT(code / 2, upper);
            EXPECT_EQ(logged_probes(base, kIntSize).back(), code / 2) << "the match is the last probe";
        } else {
            EXPECT_EQ(code, 2 * lower - 1);
        }

        const void *found = Lib_binarySearch(&a.key, base, count, kIntSize, compare_ints);
        EXPECT_EQ(index_or_none(found, base), present ? code / 2 : -1);
        const void *closing = Lib_bsearch(&a.key, base, static_cast<int>(count), kIntSize, compare_ints);
        EXPECT_EQ(closing != nullptr, present);
        if (closing != nullptr) {
            EXPECT_EQ(*static_cast<const int *>(closing), a.key);
        }

        int stored = 99;
        const void *near = Lib_binarySearchApprox(&a.key, base, count, kIntSize, compare_ints, &stored);
        if (count == 0) {
            EXPECT_EQ(near, nullptr);
        } else if (present) {
            EXPECT_EQ(stored, 0);
            EXPECT_EQ(index_or_none(near, base), code / 2);
        } else {
            // The key belongs immediately before (negative) or after (positive)
            // the element returned.
            ASSERT_NE(stored, 0);
            EXPECT_EQ(index_or_none(near, base), stored < 0 ? lower : lower - 1);
        }
    }
}

// Arrays of several hundred KiB take the loop that requests the next probes
// ahead, for each element size that has a loop of its own and one that does
// not: positions against std::lower_bound, the probe bound, and the match
// being the last probe. Each element is a record whose first 4 bytes are the
// key.
TEST(Search, LargeArraysOfEverySizeAgainstLowerBound)
{
    constexpr unsigned int kCount = 100000;
    std::mt19937 rng(20240612);
    for (unsigned int elem_size : {4u, 8u, 12u}) {
        std::vector<int> keys(kCount);
        std::uniform_int_distribution<int> value_pick(-3 * static_cast<int>(kCount), 3 * static_cast<int>(kCount));
        for (int &k : keys)
            k = value_pick(rng);
        std::sort(keys.begin(), keys.end());
        std::vector<unsigned char> records(size_t{kCount} * elem_size, 0xEE);
        for (size_t i = 0; i < kCount; ++i)
            memcpy(&records[i * elem_size], &keys[i], sizeof keys[i]);
        const size_t bound = static_cast<size_t>(std::floor(std::log2(kCount))) + 1;
        for (int round = 0; round < 2000; ++round) {
            const int key = value_pick(rng);
            const long lower = std::lower_bound(keys.begin(), keys.end(), key) - keys.begin();
            const long upper = std::upper_bound(keys.begin(), keys.end(), key) - keys.begin();
            SCOPED_TRACE(testing::Message() << "elem_size " << elem_size << " key " << key);
            g_calls.clear();
            const int code = Lib_binarySearchPos(&key, records.data(), kCount, elem_size, logged_compare_ints);
            EXPECT_LE(g_calls.size(), bound);
            if (lower < upper) {
                ASSERT_EQ(code % 2, 0);
                EXPECT_GE(code / 2, lower);
                EXPECT_LT(code / 2, upper);
                EXPECT_EQ(logged_probes(records.data(), elem_size).back(), code / 2);
                EXPECT_EQ(Lib_binarySearch(&key, records.data(), kCount, elem_size, compare_ints),
                          &records[static_cast<size_t>(code / 2) * elem_size]);
            } else {
                EXPECT_EQ(code, 2 * lower - 1);
                EXPECT_EQ(Lib_binarySearch(&key, records.data(), kCount, elem_size, compare_ints), nullptr);
            }
        }
    }
}

} // namespace
