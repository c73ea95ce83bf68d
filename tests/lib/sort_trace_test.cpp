// SPDX-License-Identifier: MIT
// The order of comparison calls is part of each sort's interface: these tests
// pin the calls of small examples, the shell sort's gaps and the pivot choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "basesvc.h"
#include "lib/sort_support.h"

namespace
{

using bs_test::g_calls;
using bs_test::kAllSorts;
using bs_test::logged_compare_ints;
using bs_test::logged_index_pairs;
using bs_test::NamedSort;

using Pairs = std::vector<std::pair<long, long>>;
constexpr unsigned int kIntSize = sizeof(int);

Pairs sort_calls(bs_test::SortFunc sort, std::vector<int> &values)
{
    g_calls.clear();
    sort(values.data(), static_cast<unsigned int>(values.size()), kIntSize, logged_compare_ints);
    return logged_index_pairs(values.data(), kIntSize);
}

TEST(SortTrace, TrivialArraysCallNothingAndMoveNothing)
{
    for (const NamedSort &s : kAllSorts) {
        SCOPED_TRACE(s.name);
        std::vector<int> values = {3, 1, 2};
        g_calls.clear();
        s.sort(values.data(), 0, kIntSize, logged_compare_ints);
        s.sort(values.data(), 1, kIntSize, logged_compare_ints);
        s.sort(values.data(), 3, 0, logged_compare_ints);
        EXPECT_TRUE(g_calls.empty());
        EXPECT_EQ(values, (std::vector<int>{3, 1, 2}));
    }
}

TEST(SortTrace, ThreeOneTwo)
{
    std::vector<int> values = {3, 1, 2};
    EXPECT_EQ(sort_calls(Lib_insertSort, values), (Pairs{{1, 0}, {2, 1}, {1, 0}}));
    EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
    values = {3, 1, 2};
    EXPECT_EQ(sort_calls(Lib_selectSort, values), (Pairs{{1, 0}, {2, 1}, {2, 1}}));
    EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
}

// Exchanging the first minimum into place carries an equal key past its twin.
TEST(SortTrace, SelectionSortIsNotStable)
{
    struct Record {
        int key;
        int tag;
    };
    Record records[] = {{2, 0}, {2, 1}, {1, 2}};
    Lib_selectSort(records, 3, sizeof(Record), bs_test::compare_record_keys<4>);
    EXPECT_EQ(records[0].tag, 2);
    EXPECT_EQ(records[1].tag, 1);
    EXPECT_EQ(records[2].tag, 0);
}

// Up to 11 elements nothing is partitioned: the calls are exactly those of
// the insertion pass alone.
TEST(SortTrace, QuickSortOfFewElementsIsTheInsertionPass)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> value(0, 5);
    for (size_t count = 2; count <= 11; ++count) {
        for (int run = 0; run < 20; ++run) {
            std::vector<int> values(count);
            for (int &v : values)
                v = value(rng);
            std::vector<int> by_insertion = values;
            const Pairs expected = sort_calls(Lib_insertSort, by_insertion);
            EXPECT_EQ(sort_calls(Lib_quickSort, values), expected) << count;
            EXPECT_EQ(values, by_insertion);
        }
    }
}

// Twelve sorted elements are partitioned once. The pivot is the median of
// indices 0, 2, 5, 8, 11 (value 5); it is exchanged to the end, the upward
// scan stops at 5, the pivot goes back there, the scans meet, and the
// insertion pass then checks each neighbour pair once.
TEST(SortTrace, QuickSortOfTwelveSortedElements)
{
    std::vector<int> values(12);
    std::iota(values.begin(), values.end(), 0);
    Pairs expected = {
        {0, 2},   {0, 5},  {0, 8},  {0, 11}, {2, 5},  {2, 8},  {2, 11}, {5, 8}, {5, 11}, // pivot choice
        {0, 11},  {1, 11}, {2, 11}, {3, 11}, {4, 11}, {5, 11},                           // i up to 5
        {11, 11},                                                                        // j stays at 11
        {6, 5},                                                                          // i stops at 6
        {10, 5},  {9, 5},  {8, 5},  {7, 5},  {6, 5},  {5, 5},                            // j down to 5
    };
    for (long i = 1; i < 12; ++i)
        expected.emplace_back(i, i - 1);
    EXPECT_EQ(sort_calls(Lib_quickSort, values), expected);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(values[i], i);
}

// Each shell pass compares elements exactly one gap apart, so the gaps are
// the runs of equal index distance in the calls.
std::vector<long> shell_gaps(size_t count)
{
    std::vector<int> values(count);
    std::iota(values.rbegin(), values.rend(), 0);
    std::vector<long> gaps;
    for (const auto &pair : sort_calls(Lib_shellSort, values)) {
        const long gap = pair.second - pair.first;
        if (gaps.empty() || gaps.back() != gap)
            gaps.push_back(gap);
    }
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    return gaps;
}

TEST(SortTrace, ShellSortGaps)
{
    using Gaps = std::vector<long>;
    const std::pair<size_t, Gaps> rows[] = {
        {2, {1}},
        {13, {1}},
        {14, {4, 1}},
        {40, {4, 1}},
        {41, {13, 4, 1}},
        {121, {13, 4, 1}},
        {122, {40, 13, 4, 1}},
        {364, {40, 13, 4, 1}},
        {365, {121, 40, 13, 4, 1}},
        {1093, {121, 40, 13, 4, 1}},
        {1094, {364, 121, 40, 13, 4, 1}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(shell_gaps(row.first), row.second) << row.first << " elements";
}

// The element on the right of each shell comparison is the one being
// inserted, and it moves down by exchanges.
TEST(SortTrace, ShellSortComparesLeftThenInserted)
{
    std::vector<int> values = {2, 1, 0};
    EXPECT_EQ(sort_calls(Lib_shellSort, values), (Pairs{{0, 1}, {1, 2}, {0, 1}}));
    EXPECT_EQ(values, (std::vector<int>{0, 1, 2}));
}

} // namespace
