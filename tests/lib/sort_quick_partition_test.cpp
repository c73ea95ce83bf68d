// SPDX-License-Identifier: MIT
// Which ranges Lib_quickSort partitions, and in what order. The quicksort asks
// the library's internal pivot choice (the code behind searchCenter) for the
// pivot of every range it partitions, so this test program, linked against
// the static library, defines its own, which the linker takes instead of the
// library's: it logs the range and returns the median of the same five
// samples, found by value. The inputs have distinct values, so that median is
// the very element the library's own choice returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "basesvc.h"
#include "lib/sort_center.h"
#include "lib/sort_support.h"

namespace
{

struct LoggedRange {
    long first;
    long last;
    bool operator==(const LoggedRange &other) const
    {
        return first == other.first && last == other.last;
    }
};

const int *g_base = nullptr;
std::vector<LoggedRange> g_ranges;

std::ostream &operator<<(std::ostream &out, const LoggedRange &r)
{
    return out << r.first << "-" << r.last;
}

} // namespace

char *bs_internal::median_of_samples(char *first, char *last, unsigned int elem_size,
                                     int (*cmp)(const void *, const void *))
{
    const long from = bs_test::index_in(first, g_base, elem_size);
    const long n = bs_test::index_in(last, g_base, elem_size) - from;
    g_ranges.push_back({from, from + n});
    const long mid = n / 2;
    char *samples[] = {first, first + mid / 2 * elem_size, first + mid * elem_size,
                       first + (mid + (n - mid) / 2) * elem_size, last};
    std::nth_element(samples, samples + 2, samples + 5, [cmp](char *a, char *b) { return cmp(a, b) < 0; });
    return samples[2];
}

namespace
{

std::vector<LoggedRange> partitioned_ranges(size_t count)
{
    std::vector<int> values(count);
    std::iota(values.begin(), values.end(), 0);
    g_base = values.data();
    g_ranges.clear();
    Lib_quickSort(values.data(), static_cast<unsigned int>(count), sizeof(int), bs_test::compare_ints);
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(values[i], static_cast<int>(i));
    return g_ranges;
}

TEST(QuickSortPartitions, SortedInputs)
{
    using Ranges = std::vector<LoggedRange>;
    const std::pair<size_t, Ranges> rows[] = {
        {100,
         {{0, 99},
          {0, 49},
          {0, 24},
          {13, 24},
          {0, 12},
          {25, 49},
          {38, 49},
          {25, 37},
          {50, 99},
          {50, 74},
          {63, 74},
          {50, 62},
          {75, 99},
          {88, 99},
          {75, 87}}},
        {11, {}},
        {12, {{0, 11}}},
        // Parts of 11 and 11: the right one is deferred and later popped and
        // partitioned; the left one, current, is left to the insertion pass.
        {22, {{0, 21}, {11, 21}}},
        // Parts of 12 and 11: the left one is deferred, the right one of 11
        // becomes current and is not partitioned.
        {23, {{0, 22}, {0, 11}}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(partitioned_ranges(row.first), row.second) << row.first << " elements";
}

// Whatever the input size, no range shorter than 11 elements is partitioned.
TEST(QuickSortPartitions, NoShortRangeIsPartitioned)
{
    for (size_t count = 2; count < 400; ++count) {
        for (const LoggedRange &r : partitioned_ranges(count))
            EXPECT_GE(r.last - r.first + 1, 11) << count << " elements, range " << r;
    }
}

} // namespace
