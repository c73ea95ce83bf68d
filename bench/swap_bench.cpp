// SPDX-License-Identifier: MIT
// Lib_swapMem of 1, 2, 4, 8 and 16 bytes against the exported swap floor of
// the same size, and std::swap inlined as a reference. Each iteration
// exchanges neighbouring elements along a 4 KiB array, so every side does
// the same loads and stores on cached memory.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "basesvc.h"
#include "bench_options.h"
#include "floor.h"

namespace
{

constexpr size_t kArrayBytes = 4096;

using SwapFunc = void (*)(void *, void *, unsigned int);

template <size_t Size> struct Element {
    unsigned char bytes[Size];
};

// Called through a pointer the compiler cannot see through, as the sorts
// and an application's generic code call it.
template <size_t Size> void swap_exported(benchmark::State &state, SwapFunc swap)
{
    std::vector<Element<Size>> elements(kArrayBytes / Size);
    std::memset(elements.data(), 1, kArrayBytes);
    benchmark::DoNotOptimize(swap);
    for (auto _ : state) {
        for (size_t i = 0; i + 1 < elements.size(); i += 2)
            swap(&elements[i], &elements[i + 1], Size);
        benchmark::ClobberMemory();
    }
    bench::set_ops_per_iteration(state, static_cast<double>(elements.size() / 2));
}

template <size_t Size> void swap_inlined(benchmark::State &state)
{
    std::vector<Element<Size>> elements(kArrayBytes / Size);
    std::memset(elements.data(), 1, kArrayBytes);
    for (auto _ : state) {
        for (size_t i = 0; i + 1 < elements.size(); i += 2) {
            std::swap(elements[i], elements[i + 1]);
            // Keeps the loop one exchange at a time, as the calls are,
            // instead of letting the compiler merge the exchanges into
            // vector shuffles.
            benchmark::ClobberMemory();
        }
    }
    bench::set_ops_per_iteration(state, static_cast<double>(elements.size() / 2));
}

template <size_t Size> void add_size(SwapFunc floor)
{
    static SwapFunc floor_of_size = floor;
    const std::string scenario = "swap_" + std::to_string(Size);
    bench::add(scenario, "basesvc", [](benchmark::State &state) { swap_exported<Size>(state, Lib_swapMem); });
    bench::add(scenario, "floor", [](benchmark::State &state) { swap_exported<Size>(state, floor_of_size); });
    bench::add(scenario, "inline_std_swap", swap_inlined<Size>);
}

[[maybe_unused]] const bool registered = [] {
    add_size<1>(floor_swap_1);
    add_size<2>(floor_swap_2);
    add_size<4>(floor_swap_4);
    add_size<8>(floor_swap_8);
    add_size<16>(floor_swap_16);
    return true;
}();

} // namespace
