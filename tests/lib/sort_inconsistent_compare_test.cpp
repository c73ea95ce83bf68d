// SPDX-License-Identifier: MIT
// Comparisons that are no ordering at all (always less, always greater,
// random, non-transitive) must never make a sort or a search touch memory
// outside the caller's array. The array sits flush against an inaccessible
// guard page, on one side and then on the other, so that a stray access
// faults in any build, and in a heap block of its exact size, which
// AddressSanitizer watches. Each comparison checks that it was handed
// elements of the array, and the sorts must leave a permutation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "basesvc.h"
#include "lib/sort_support.h"

namespace
{

// The array under test, as the checking comparison sees it.
struct Watched {
    const unsigned char *base = nullptr;
    size_t count = 0;
    size_t elem_size = 0;
    const void *key = nullptr;
    size_t bad_arguments = 0;
};
Watched g_watched;
std::mt19937 g_rng(3);

bool is_element(const void *p)
{
    const auto *at = static_cast<const unsigned char *>(p);
    if (at < g_watched.base || at >= g_watched.base + g_watched.count * g_watched.elem_size)
        return false;
    return static_cast<size_t>(at - g_watched.base) % g_watched.elem_size == 0;
}

// Reads a byte of both arguments, so that a pointer past the array faults on
// the guard page even when the verdict does not depend on the values.
void check_arguments(const void *a, const void *b)
{
    if (!(is_element(a) || (a != nullptr && a == g_watched.key)) || !is_element(b))
        ++g_watched.bad_arguments;
    const volatile unsigned char first_a = *static_cast<const unsigned char *>(a);
    const volatile unsigned char first_b = *static_cast<const unsigned char *>(b);
    (void)first_a;
    (void)first_b;
}

int always_less(const void *a, const void *b)
{
    check_arguments(a, b);
    return -1;
}

int always_greater(const void *a, const void *b)
{
    check_arguments(a, b);
    return 1;
}

int random_sign(const void *a, const void *b)
{
    check_arguments(a, b);
    return static_cast<int>(g_rng() % 3) - 1;
}

// Rock, paper, scissors on the first byte: a beats b when a is one more,
// modulo 3. Never transitive over three different residues.
int rock_paper_scissors(const void *a, const void *b)
{
    check_arguments(a, b);
    const int diff = (*static_cast<const unsigned char *>(a) % 3 - *static_cast<const unsigned char *>(b) % 3 + 3) % 3;
    return diff == 0 ? 0 : diff == 1 ? 1 : -1;
}

struct NamedCompare {
    const char *name;
    Lib_compareFunc cmp;
};
const NamedCompare kHostile[] = {
    {"always less", always_less},
    {"always greater", always_greater},
    {"random", random_sign},
    {"rock paper scissors", rock_paper_scissors},
};

// Pages mapped so that an array of a given size ends right below an
// inaccessible page, or starts right above one.
class GuardedArray
{
public:
    GuardedArray(size_t bytes, bool flush_with_end) : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE)))
    {
        data_pages_ = (bytes + page_ - 1) / page_ + 1;
        length_ = (data_pages_ + 2) * page_;
        void *mapping = mmap(nullptr, length_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED)
            return;
        mapping_ = static_cast<unsigned char *>(mapping);
        unsigned char *data = mapping_ + page_;
        if (mprotect(data, data_pages_ * page_, PROT_READ | PROT_WRITE) != 0)
            return;
        bytes_ = flush_with_end ? data + data_pages_ * page_ - bytes : data;
    }
    ~GuardedArray()
    {
        if (mapping_ != nullptr)
            munmap(mapping_, length_);
    }
    GuardedArray(const GuardedArray &) = delete;
    GuardedArray &operator=(const GuardedArray &) = delete;

    unsigned char *bytes() const
    {
        return bytes_;
    }

private:
    size_t page_;
    size_t data_pages_ = 0;
    size_t length_ = 0;
    unsigned char *mapping_ = nullptr;
    unsigned char *bytes_ = nullptr;
};

const unsigned int kElementSizes[] = {1, 3, 8, 300};
const size_t kCounts[] = {2, 11, 12, 13, 40, 150};

struct Trial {
    unsigned int elem_size;
    size_t count;
};

enum class Placement { HeapBlock, FlushWithGuardAfter, FlushWithGuardBefore };

const char *placement_name(Placement placement)
{
    static const char *const names[] = {"exact heap block", "guard page after", "guard page before"};
    return names[static_cast<int>(placement)];
}

// Runs run(array, original records, trial) over every size and placement,
// with the array filled with random records and watched by the comparisons.
template <typename Run> void for_each_trial(Run run)
{
    std::mt19937 rng(11);
    for (unsigned int elem_size : kElementSizes) {
        for (size_t count : kCounts) {
            for (Placement placement :
                 {Placement::HeapBlock, Placement::FlushWithGuardAfter, Placement::FlushWithGuardBefore}) {
                const auto keys = bs_test::make_keys(bs_test::Shape::Random, count, 255, rng);
                const std::vector<unsigned char> records = bs_test::make_records(keys, elem_size);
                std::vector<unsigned char> heap_block = records;
                GuardedArray guarded(records.size(), placement == Placement::FlushWithGuardAfter);
                ASSERT_NE(guarded.bytes(), nullptr);
                memcpy(guarded.bytes(), records.data(), records.size());
                unsigned char *array = placement == Placement::HeapBlock ? heap_block.data() : guarded.bytes();
                g_watched = {array, count, elem_size, nullptr, 0};
                SCOPED_TRACE(testing::Message()
                             << count << " records of " << elem_size << " bytes, " << placement_name(placement));
                run(array, records, Trial{elem_size, count});
            }
        }
    }
}

TEST(InconsistentCompare, SortsStayInsideTheArray)
{
    for (const bs_test::NamedSort &s : bs_test::kAllSorts) {
        for (const NamedCompare &c : kHostile) {
            SCOPED_TRACE(testing::Message() << s.name << " with " << c.name);
            for_each_trial([&](unsigned char *array, const std::vector<unsigned char> &records, const Trial &t) {
                s.sort(array, static_cast<unsigned int>(t.count), t.elem_size, c.cmp);
                EXPECT_EQ(g_watched.bad_arguments, 0u);
                auto before = bs_test::split_records(records, t.elem_size);
                auto after =
                    bs_test::split_records(std::vector<unsigned char>(array, array + records.size()), t.elem_size);
                std::sort(before.begin(), before.end());
                std::sort(after.begin(), after.end());
                EXPECT_EQ(after, before) << "exchanges only permute the records";
            });
        }
    }
}

TEST(InconsistentCompare, PivotChoiceStaysInsideTheRange)
{
    for (const NamedCompare &c : kHostile) {
        SCOPED_TRACE(c.name);
        for_each_trial([&](unsigned char *array, const std::vector<unsigned char> &, const Trial &t) {
            char *first = reinterpret_cast<char *>(array);
            const char *chosen = searchCenter(first, first + (t.count - 1) * t.elem_size, t.elem_size, c.cmp);
            EXPECT_TRUE(is_element(chosen));
            EXPECT_EQ(g_watched.bad_arguments, 0u);
        });
    }
}

TEST(InconsistentCompare, SearchesStayInsideTheArray)
{
    const unsigned char key[300] = {1};
    for (const NamedCompare &c : kHostile) {
        SCOPED_TRACE(c.name);
        for_each_trial([&](unsigned char *array, const std::vector<unsigned char> &, const Trial &t) {
            g_watched.key = key;
            const auto count = static_cast<unsigned int>(t.count);
            const auto check_result = [](const void *element) {
                EXPECT_TRUE(element == nullptr || is_element(element));
            };
            check_result(Lib_linearSearch(key, array, count, t.elem_size, c.cmp));
            check_result(Lib_binarySearch(key, array, count, t.elem_size, c.cmp));
            int stored = 0;
            check_result(Lib_binarySearchApprox(key, array, count, t.elem_size, c.cmp, &stored));
            const int code = Lib_binarySearchPos(key, array, count, t.elem_size, c.cmp);
            EXPECT_GE(code, -1);
            EXPECT_LE(code, static_cast<int>(2 * count - 1));
            check_result(Lib_bsearch(key, array, static_cast<int>(count), static_cast<int>(t.elem_size), c.cmp));
            EXPECT_EQ(g_watched.bad_arguments, 0u);
        });
    }
}

} // namespace
