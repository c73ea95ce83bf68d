// Lib_swapMem of 4- and 8-byte elements against std::swap of the same words.
// Each iteration exchanges neighbouring elements along a 4 KiB array, so both
// sides do the same loads and stores on cached memory.
#include <cstdint>
#include <utility>
#include <vector>

#include "basesvc.h"
#include "bench_options.h"

namespace
{

constexpr size_t kArrayBytes = 4096;

template <typename Word> void swap_words_basesvc(benchmark::State &state)
{
    std::vector<Word> words(kArrayBytes / sizeof(Word), Word{1});
    for (auto _ : state) {
        for (size_t i = 0; i + 1 < words.size(); i += 2)
            Lib_swapMem(&words[i], &words[i + 1], sizeof(Word));
        benchmark::ClobberMemory();
    }
    bench::set_ops_per_iteration(state, static_cast<double>(words.size() / 2));
}

template <typename Word> void swap_words_std(benchmark::State &state)
{
    std::vector<Word> words(kArrayBytes / sizeof(Word), Word{1});
    for (auto _ : state) {
        for (size_t i = 0; i + 1 < words.size(); i += 2) {
            std::swap(words[i], words[i + 1]);
            // Keeps the loop one exchange at a time, as the library's calls
            // are, instead of letting the compiler merge the exchanges into
            // vector shuffles.
            benchmark::ClobberMemory();
        }
    }
    bench::set_ops_per_iteration(state, static_cast<double>(words.size() / 2));
}

[[maybe_unused]] const bool registered = [] {
    bench::add("swap_4", "basesvc", swap_words_basesvc<uint32_t>);
    bench::add("swap_4", "std_swap", swap_words_std<uint32_t>);
    bench::add("swap_8", "basesvc", swap_words_basesvc<uint64_t>);
    bench::add("swap_8", "std_swap", swap_words_std<uint64_t>);
    return true;
}();

} // namespace
