// SPDX-License-Identifier: MIT
// Lib_quickSort against glibc qsort over random 32-bit ints with the same
// comparison function, for n from 10^3 to 10^7. Each iteration sorts a fresh
// copy of one seeded input; the copy is made outside the timed region. The
// two make different numbers of comparisons (counted once, untimed), so they
// are also set side by side per comparison, with the floor: the comparison
// calls alone, 20 per element, over the same array.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "basesvc.h"
#include "bench_options.h"
#include "floor.h"
#include "int_compare.h"

namespace
{

using Clock = std::chrono::steady_clock;

std::vector<int32_t> random_ints(size_t n)
{
    std::mt19937 random(static_cast<uint32_t>(n));
    std::vector<int32_t> values(n);
    for (int32_t &v : values)
        v = static_cast<int32_t>(random());
    return values;
}

template <typename Sort> void sort_fresh_copies(benchmark::State &state, Sort sort)
{
    const std::vector<int32_t> input = random_ints(static_cast<size_t>(state.range(0)));
    std::vector<int32_t> work(input.size());
    const bench::IntCompare compare = bench::int_compare();
    for (auto _ : state) {
        work = input;
        const Clock::time_point start = Clock::now();
        sort(work.data(), static_cast<unsigned int>(work.size()), compare);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        benchmark::DoNotOptimize(work.data());
    }
    bench::set_ops_per_iteration(state, 1);
    work = input;
    bench::compare_count() = 0;
    sort(work.data(), static_cast<unsigned int>(work.size()), bench::counting_int_compare());
    state.counters["compares"] = static_cast<double>(bench::compare_count());
}

void sort_basesvc(benchmark::State &state)
{
    sort_fresh_copies(state, [](int32_t *base, unsigned int n, bench::IntCompare compare) {
        Lib_quickSort(base, n, sizeof *base, compare);
    });
}

void sort_glibc(benchmark::State &state)
{
    sort_fresh_copies(
        state, [](int32_t *base, unsigned int n, bench::IntCompare compare) { qsort(base, n, sizeof *base, compare); });
}

void compare_calls_floor(benchmark::State &state)
{
    const std::vector<int32_t> input = random_ints(static_cast<size_t>(state.range(0)));
    const long calls = 20 * state.range(0);
    const bench::IntCompare compare = bench::int_compare();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(floor_compare_calls(input.data(), static_cast<unsigned int>(input.size()),
                                                     sizeof input[0], compare, calls));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    bench::set_ops_per_iteration(state, 1);
    state.counters["compares"] = static_cast<double>(calls);
}

[[maybe_unused]] const bool registered = [] {
    for (auto fn : {std::make_pair("basesvc", sort_basesvc), std::make_pair("glibc_qsort", sort_glibc),
                    std::make_pair("floor", compare_calls_floor)}) {
        benchmark::internal::Benchmark *b = bench::add("sort", fn.first, fn.second, bench::Timing::manual);
        b->Unit(benchmark::kMillisecond);
        for (int64_t n = 1000; n <= 10000000; n *= 10)
            b->Arg(n);
    }
    return true;
}();

} // namespace
