// SPDX-License-Identifier: MIT
// The array and string helpers on ARM, each beside what an application
// would call instead: Lib_quickSort and glibc qsort of 10^4 random ints (per
// element and per comparison), Lib_binarySearch, glibc's out-of-line bsearch
// and the floor over 10^6 sorted ints (per lookup), Lib_swapMem and the
// floor's swap of 4 and 8 bytes, Lib_strncpy, glibc strncpy and the floor's
// two-pass copy of 4 KiB of ASCII text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "basesvc.h"
#include "compare.h"
#include "figure.h"
#include "floor.h"

// glibc's own out-of-line bsearch, reached by its symbol name so that the
// header's inline definition is not used.
extern "C" void *libc_bsearch(const void *key, const void *base, size_t count, size_t size,
                              int (*cmp)(const void *, const void *)) __asm__("bsearch");

namespace
{

using Compare = int (*)(const void *, const void *);
using Sort = void (*)(void *base, unsigned int count, Compare compare);

constexpr unsigned int kSortElements = 10000;

std::vector<int32_t> random_ints(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<int32_t> values(count);
    for (int32_t &v : values)
        v = static_cast<int32_t>(random());
    return values;
}

// Iteration i sorts a fresh copy of input i; the copies are made before the
// region.
struct SortCase {
    Sort sort;
    std::vector<std::vector<int32_t>> inputs, work;

    SortCase(Sort s, long iterations) : sort(s)
    {
        for (long i = 0; i < iterations; i++)
            inputs.push_back(random_ints(kSortElements, static_cast<uint32_t>(i + 1)));
        work = inputs;
    }
};

void sort_body(void *context, long iterations)
{
    SortCase &c = *static_cast<SortCase *>(context);
    const Compare compare = arm_count::opaque(&arm_count::compare_ints);
    for (long i = 0; i < iterations; i++)
        c.sort(c.work[i].data(), kSortElements, compare);
}

void sort_prepare(void *context, long iterations)
{
    SortCase &c = *static_cast<SortCase *>(context);
    for (long i = 0; i < iterations; i++)
        c.work[i] = c.inputs[i];
}

// The comparisons iterations [n, 2n) make, counted on copies outside any
// region.
long comparisons(const SortCase &c, long n)
{
    arm_count::compare_calls() = 0;
    for (long i = n; i < 2 * n; i++) {
        std::vector<int32_t> copy = c.inputs[i];
        c.sort(copy.data(), kSortElements, arm_count::counting_compare_ints);
    }
    return arm_count::compare_calls();
}

void count_sort(const char *name, Sort sort)
{
    constexpr long n = 1;
    SortCase c(sort, 2 * n);
    const std::string per_element = std::string(name) + " 10^4 random ints, per element";
    const std::string per_comparison = std::string(name) + " 10^4 random ints, per comparison";
    arm_count::figure(per_element.c_str(), sort_body, sort_prepare, &c, n, double(n) * kSortElements);
    arm_count::figure(per_comparison.c_str(), sort_body, sort_prepare, &c, n, double(comparisons(c, n)));
}

void count_sorts()
{
    count_sort("Lib_quickSort", [](void *base, unsigned int count, Compare compare) {
        Lib_quickSort(base, count, sizeof(int32_t), compare);
    });
    count_sort("qsort",
               [](void *base, unsigned int count, Compare compare) { qsort(base, count, sizeof(int32_t), compare); });
}

// Even values 0, 2, 4, ...: even keys are found, odd ones are not; the keys
// are a fixed pseudo-random walk over them.
constexpr size_t kSearchElements = 1000000;
constexpr long kLookups = 2000;

template <typename Search> void count_search(const char *name, Search search)
{
    static std::vector<int32_t> sorted;
    static std::vector<int32_t> keys;
    if (sorted.empty()) {
        sorted.resize(kSearchElements);
        for (size_t i = 0; i < kSearchElements; ++i)
            sorted[i] = static_cast<int32_t>(2 * i);
        std::mt19937 random(7u);
        std::uniform_int_distribution<int32_t> key(0, static_cast<int32_t>(2 * kSearchElements));
        keys.resize(2 * kLookups);
        for (int32_t &k : keys)
            k = key(random);
    }
    const Compare compare = arm_count::opaque(&arm_count::compare_ints);
    auto lookup = [&](long i) {
        void *found = search(&keys[i], sorted.data(), compare);
        __asm__ volatile("" ::"r"(found) : "memory");
    };
    arm_count::per_call(name, kLookups, lookup);
}

void count_searches()
{
    count_search("Lib_binarySearch 10^6 ints, per lookup", [](const int32_t *key, const int32_t *base, Compare c) {
        return Lib_binarySearch(key, base, kSearchElements, sizeof *base, c);
    });
    count_search("bsearch (out of line) 10^6 ints, per lookup", [](const int32_t *key, const int32_t *base, Compare c) {
        return libc_bsearch(key, base, kSearchElements, sizeof *base, c);
    });
    count_search("floor binary search 10^6 ints, per lookup", [](const int32_t *key, const int32_t *base, Compare c) {
        return floor_binary_search(key, base, kSearchElements, sizeof *base, c);
    });
}

using Swap = void (*)(void *, void *, unsigned int);

// Neighbouring elements of a 4 KiB array, exchanged through a pointer, as
// the sorts and an application's generic code call a swap.
template <unsigned int Size> void count_swap(const char *name, Swap swap)
{
    static unsigned char elements[4096];
    const Swap call = arm_count::opaque(swap);
    constexpr long pairs = sizeof elements / (2 * Size);
    auto exchange = [&](long i) {
        unsigned char *pair = &elements[(i % pairs) * 2 * Size];
        call(pair, pair + Size, Size);
    };
    arm_count::per_call(name, 1000, exchange);
}

void count_swaps()
{
    count_swap<4>("Lib_swapMem 4 bytes", Lib_swapMem);
    count_swap<4>("floor swap 4 bytes", floor_swap_4);
    count_swap<8>("Lib_swapMem 8 bytes", Lib_swapMem);
    count_swap<8>("floor swap 8 bytes", floor_swap_8);
}

using Copy = char *(*)(char *, const char *, unsigned int);

// 4,095 characters and the terminator into a destination of 4,096 bytes,
// the size given at run time as an application's buffer size is.
void count_copy(const char *name, Copy copy)
{
    constexpr unsigned int kBytes = 4096;
    static char source[kBytes];
    static char destination[kBytes];
    for (unsigned int i = 0; i + 1 < kBytes; ++i)
        source[i] = static_cast<char>(' ' + i % 95);
    const Copy call = arm_count::opaque(copy);
    const unsigned int room = arm_count::opaque(kBytes);
    auto run = [&](long) {
        char *result = call(destination, source, room);
        __asm__ volatile("" ::"r"(result) : "memory");
    };
    arm_count::per_call(name, 20, run);
}

void count_copies()
{
    count_copy("Lib_strncpy 4 KiB ASCII", Lib_strncpy);
    count_copy("strncpy 4 KiB ASCII", [](char *dst, const char *src, unsigned int n) { return strncpy(dst, src, n); });
    count_copy("floor two-pass copy 4 KiB ASCII", floor_two_pass_copy);
}

} // namespace

int main()
{
    count_sorts();
    count_searches();
    count_swaps();
    count_copies();
    return 0;
}
