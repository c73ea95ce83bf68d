// SPDX-License-Identifier: MIT
// Lib_binarySearch over 10^6 sorted ints with one comparison function, against
// the same-shape floor, glibc's bsearch called out of line (its exported
// function, as code that takes its address or is built without optimisation
// calls it), and, as a reference only, the inline bsearch that <stdlib.h>
// compiles into an optimised caller. The keys are a fixed pseudo-random walk
// over the array's values, half of them present and half absent.
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "basesvc.h"
#include "bench_options.h"
#include "floor.h"
#include "int_compare.h"

// glibc's own out-of-line bsearch, reached by its symbol name so that the
// header's inline definition is not used.
extern "C" void *libc_bsearch(const void *key, const void *base, size_t count, size_t size,
                              int (*cmp)(const void *, const void *)) __asm__("bsearch");

namespace
{

constexpr size_t kElements = 1000000;
constexpr size_t kKeys = 4096;

// Even values 0, 2, 4, ...: even keys are found, odd ones are not.
struct SearchCase {
    std::vector<int32_t> sorted;
    std::vector<int32_t> keys;

    SearchCase() : sorted(kElements), keys(kKeys)
    {
        for (size_t i = 0; i < kElements; ++i)
            sorted[i] = static_cast<int32_t>(2 * i);
        std::mt19937 random(7u);
        std::uniform_int_distribution<int32_t> key(0, static_cast<int32_t>(2 * kElements));
        for (int32_t &k : keys)
            k = key(random);
    }
};

template <typename Search> void search_keys(benchmark::State &state, Search search)
{
    static const SearchCase data;
    const bench::IntCompare compare = bench::int_compare();
    size_t next = 0;
    for (auto _ : state) {
        const int32_t *key = &data.keys[next];
        next = (next + 1) % kKeys;
        benchmark::DoNotOptimize(search(key, data.sorted.data(), compare));
    }
    bench::set_ops_per_iteration(state, 1);
    bench::compare_count() = 0;
    for (const int32_t &key : data.keys)
        benchmark::DoNotOptimize(search(&key, data.sorted.data(), bench::counting_int_compare()));
    state.counters["compares"] = static_cast<double>(bench::compare_count()) / kKeys;
}

void search_basesvc(benchmark::State &state)
{
    search_keys(state, [](const int32_t *key, const int32_t *base, bench::IntCompare compare) {
        return Lib_binarySearch(key, base, kElements, sizeof *base, compare);
    });
}

void search_floor(benchmark::State &state)
{
    search_keys(state, [](const int32_t *key, const int32_t *base, bench::IntCompare compare) {
        return floor_binary_search(key, base, kElements, sizeof *base, compare);
    });
}

void search_glibc(benchmark::State &state)
{
    search_keys(state, [](const int32_t *key, const int32_t *base, bench::IntCompare compare) {
        return libc_bsearch(key, base, kElements, sizeof *base, compare);
    });
}

void search_glibc_inline(benchmark::State &state)
{
    search_keys(state, [](const int32_t *key, const int32_t *base, bench::IntCompare compare) {
        return bsearch(key, base, kElements, sizeof *base, compare);
    });
}

[[maybe_unused]] const bool registered = [] {
    bench::add("binary_search", "basesvc", search_basesvc);
    bench::add("binary_search", "floor", search_floor);
    bench::add("binary_search", "glibc_bsearch", search_glibc);
    bench::add("binary_search", "inline_bsearch", search_glibc_inline);
    return true;
}();

} // namespace
