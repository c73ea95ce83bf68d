// SPDX-License-Identifier: MIT
// All four sorts against std::stable_sort and std::sort, on records of 1 to
// 300 bytes (300-byte exchanges pass the 256-byte chunking), over random,
// few-key, sorted, reversed, organ-pipe and constant inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "basesvc.h"
#include "lib/sort_support.h"

namespace
{

using bs_test::NamedSort;
using bs_test::Shape;

const unsigned int kElementSizes[] = {1, 3, 4, 8, 24, 300};
const Shape kShapes[] = {Shape::Random,   Shape::FewKeys,   Shape::Sorted,
                         Shape::Reversed, Shape::OrganPipe, Shape::AllEqual};
const size_t kCounts[] = {2, 3, 5, 11, 12, 13, 14, 31, 64, 100, 257};
// Only the sorts that are not quadratic also run these larger counts.
const size_t kLargeCounts[] = {1500};

bool quadratic(const NamedSort &s)
{
    return s.sort == Lib_selectSort || s.sort == Lib_insertSort;
}

struct Input {
    unsigned int elem_size;
    std::vector<unsigned char> bytes;
};

// Sorts the records with the library and checks them against the standard
// sorts: the stable reference exactly for Lib_insertSort; for the others the
// key order of std::sort and the same records as before, each one whole.
void check_sort(const NamedSort &s, const Input &input)
{
    const unsigned int width = bs_test::key_width_for(input.elem_size);
    std::vector<unsigned char> sorted = input.bytes;
    const unsigned int count = static_cast<unsigned int>(sorted.size() / input.elem_size);
    s.sort(sorted.data(), count, input.elem_size, bs_test::record_compare_for(width));

    const auto by_key = [width](const std::string &a, const std::string &b) {
        return bs_test::read_key(a.data(), width) < bs_test::read_key(b.data(), width);
    };
    std::vector<std::string> records = bs_test::split_records(input.bytes, input.elem_size);
    std::vector<std::string> result = bs_test::split_records(sorted, input.elem_size);
    if (s.sort == Lib_insertSort) {
        std::stable_sort(records.begin(), records.end(), by_key);
        ASSERT_EQ(result, records) << "stable order";
        return;
    }
    std::vector<std::string> reference = records;
    std::sort(reference.begin(), reference.end(), by_key);
    for (size_t r = 0; r < count; ++r)
        ASSERT_EQ(bs_test::read_key(result[r].data(), width), bs_test::read_key(reference[r].data(), width))
            << "key at " << r;
    std::sort(records.begin(), records.end());
    std::sort(result.begin(), result.end());
    ASSERT_EQ(result, records) << "the same records";
}

void check_all_shapes(const NamedSort &s, unsigned int elem_size, size_t count, std::mt19937 &rng)
{
    for (Shape shape : kShapes) {
        const int runs = shape == Shape::Random || shape == Shape::FewKeys ? 3 : 1;
        for (int run = 0; run < runs; ++run) {
            SCOPED_TRACE(testing::Message() << s.name << ", " << elem_size << "-byte records, " << count << " "
                                            << bs_test::shape_name(shape));
            const auto keys =
                bs_test::make_keys(shape, count, bs_test::max_key_for(bs_test::key_width_for(elem_size)), rng);
            check_sort(s, {elem_size, bs_test::make_records(keys, elem_size)});
        }
    }
}

TEST(SortDifferential, AllSortsAllShapes)
{
    std::mt19937 rng(61);
    for (const NamedSort &s : bs_test::kAllSorts) {
        for (unsigned int elem_size : kElementSizes) {
            for (size_t count : kCounts)
                check_all_shapes(s, elem_size, count, rng);
            if (quadratic(s))
                continue;
            for (size_t count : kLargeCounts)
                check_all_shapes(s, elem_size, count, rng);
        }
    }
}

// Many random sizes for the quicksort, whose deferral and stack paths depend
// on the count, on 4-byte records with few distinct keys and with many.
TEST(SortDifferential, QuickSortRandomCounts)
{
    std::mt19937 rng(97);
    std::uniform_int_distribution<size_t> count_pick(2, 700);
    const NamedSort quick = {"Lib_quickSort", Lib_quickSort};
    for (int run = 0; run < 300; ++run) {
        const size_t count = count_pick(rng);
        const Shape shape = run % 2 == 0 ? Shape::Random : Shape::FewKeys;
        SCOPED_TRACE(testing::Message() << count << " " << bs_test::shape_name(shape));
        check_sort(quick, {8, bs_test::make_records(bs_test::make_keys(shape, count, UINT32_MAX, rng), 8)});
    }
}

} // namespace
