// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "basesvc.h"
#include "lib/sort_support.h"

namespace
{

using bs_test::g_calls;
using bs_test::logged_compare_ints;

// Checks searchCenter, which picks a pivot candidate from a range by taking the median of five
// evenly spread samples. The comparison function logs its calls in the shared g_calls, and the
// tests turn logged pointers back into indices to see which elements were sampled and in what
// order. center() clears that log before each search, so the log has to be read before the next
// one.
constexpr unsigned int kIntSize = sizeof(int);

// n is the index of the last element, not a count: the range is inclusive, so values must hold at
// least n + 1 elements.
char *center(std::vector<int> &values, long n)
{
    g_calls.clear();
    return searchCenter(reinterpret_cast<char *>(values.data()), reinterpret_cast<char *>(&values[n]), kIntSize,
                        logged_compare_ints);
}

// Collects both sides of the logged comparisons; the set folds repeated samples into one index.
std::set<long> sampled_indices(const std::vector<int> &values)
{
    std::set<long> indices;
    for (const auto &pair : bs_test::logged_index_pairs(values.data(), kIntSize)) {
        indices.insert(pair.first);
        indices.insert(pair.second);
    }
    return indices;
}

// For a last index of 11 the middle is 5, the lower quarter 5 / 2 = 2 and the upper 5 + 6 / 2 = 8.
// For 3 the lower quarter falls on 0, so four distinct positions remain.
TEST(SearchCenter, SamplePositions)
{
    const std::pair<long, std::set<long>> rows[] = {
        {10, {0, 2, 5, 7, 10}},
        {11, {0, 2, 5, 8, 11}},
        {99, {0, 24, 49, 74, 99}},
        {100, {0, 25, 50, 75, 100}},
        {4, {0, 1, 2, 3, 4}},
        {3, {0, 1, 2, 3}},
        {1, {0, 1}},
    };
    for (const auto &row : rows) {
        std::vector<int> values(static_cast<size_t>(row.first) + 1, 0);
        center(values, row.first);
        EXPECT_EQ(sampled_indices(values), row.second) << "N = " << row.first;
        EXPECT_EQ(g_calls.size(), 9u);
    }
}

// The nine comparisons in their order, as index pairs of the range 0..10,
// and the index chosen. Equal samples keep their places, so of five equal
// values the middle sample is chosen.
TEST(SearchCenter, NineComparisonsInOrder)
{
    using Pairs = std::vector<std::pair<long, long>>;
    struct Row {
        const char *what;
        int sample_values[5];
        Pairs calls;
        long chosen;
    };
    // The logs fit an exchange sort of five sample pointers that stops once the third place is
    // settled: 4 + 3 + 2 = 9 comparisons. In the descending row index 10 takes first place, 7 the
    // second and 5 the third.
    const Row rows[] = {
        {"all equal", {7, 7, 7, 7, 7}, {{0, 2}, {0, 5}, {0, 7}, {0, 10}, {2, 5}, {2, 7}, {2, 10}, {5, 7}, {5, 10}}, 5},
        {"descending", {4, 3, 2, 1, 0}, {{0, 2}, {2, 5}, {5, 7}, {7, 10}, {0, 2}, {2, 5}, {5, 7}, {0, 2}, {2, 5}}, 5},
    };
    const long samples[] = {0, 2, 5, 7, 10};
    for (const Row &row : rows) {
        // The filler 100 exceeds the sample values, so a wrongly sampled element would stand out.
        std::vector<int> values(11, 100);
        for (int s = 0; s < 5; ++s)
            values[samples[s]] = row.sample_values[s];
        const char *chosen = center(values, 10);
        EXPECT_EQ(bs_test::logged_index_pairs(values.data(), kIntSize), row.calls) << row.what;
        EXPECT_EQ(bs_test::index_in(chosen, values.data(), kIntSize), row.chosen) << row.what;
    }
}

// Every assignment of values 0..4 to the five samples, ties included: the
// result is a sample holding the median, and the array is left as it was.
TEST(SearchCenter, MedianOfEveryAssignment)
{
    const long samples[] = {0, 2, 5, 7, 10};
    // The code is read as five base-5 digits, 3125 in all. Code 7 gives samples 2, 1, 0, 0, 0,
    // whose median is 0.
    for (int code = 0; code < 5 * 5 * 5 * 5 * 5; ++code) {
        std::vector<int> values(11, 100);
        std::vector<int> sample_values;
        for (int s = 0, rest = code; s < 5; ++s, rest /= 5) {
            values[samples[s]] = rest % 5;
            sample_values.push_back(rest % 5);
        }
        const std::vector<int> before = values;
        std::nth_element(sample_values.begin(), sample_values.begin() + 2, sample_values.end());
        const char *chosen = center(values, 10);
        const long index = bs_test::index_in(chosen, values.data(), kIntSize);
        // With ties several samples can hold the median, so the test accepts whichever one is
        // returned.
        EXPECT_TRUE(std::find(std::begin(samples), std::end(samples), index) != std::end(samples)) << code;
        EXPECT_EQ(values[index], sample_values[2]) << code;
        EXPECT_EQ(values, before);
    }
}

// With fewer than five distinct positions some samples coincide; the result
// is still the median of the five samples counted with repeats.
TEST(SearchCenter, ShortRanges)
{
    for (long n = 0; n < 4; ++n) {
        std::vector<int> values(static_cast<size_t>(n) + 1);
        // 81 is 3^4, enough for four elements of values 0..2; shorter ranges just repeat some
        // arrays.
        for (int code = 0; code < 81; ++code) {
            for (long i = 0, rest = code; i <= n; ++i, rest /= 3)
                values[i] = static_cast<int>(rest % 3);
            const long mid = n / 2;
            const long q3 = mid + (n - mid) / 2;
            // For n = 3 the sampled indices are 0, 0, 1, 2, 3, so element 0 counts twice towards
            // the median.
            std::vector<int> samples = {values[0], values[mid / 2], values[mid], values[q3], values[n]};
            std::nth_element(samples.begin(), samples.begin() + 2, samples.end());
            const char *chosen = center(values, n);
            // The bounds are asserted before the pointer is read below.
            ASSERT_GE(chosen, reinterpret_cast<char *>(values.data()));
            ASSERT_LE(chosen, reinterpret_cast<char *>(&values[n]));
            EXPECT_EQ(*reinterpret_cast<const int *>(chosen), samples[2]) << "N " << n << " code " << code;
        }
    }
}

// An element size of 0, or a last element placed before the first, must give null without a
// comparison.
TEST(SearchCenter, EmptyRangeChoosesNothing)
{
    std::vector<int> values = {1, 2, 3};
    char *first = reinterpret_cast<char *>(values.data());
    g_calls.clear();
    EXPECT_EQ(searchCenter(first, first + 8, 0, logged_compare_ints), nullptr);
    EXPECT_EQ(searchCenter(first + 8, first, kIntSize, logged_compare_ints), nullptr);
    EXPECT_TRUE(g_calls.empty());
}

} // namespace
