// Lib_strncpy against glibc strncpy of 4 KiB of ASCII text: 4,095 characters
// and the terminator into a destination of 4,096 bytes.
#include <cstring>
#include <vector>

#include "basesvc.h"
#include "bench_options.h"

namespace
{

constexpr size_t kBytes = 4096;

std::vector<char> ascii_text()
{
    std::vector<char> text(kBytes);
    for (size_t i = 0; i + 1 < kBytes; ++i)
        text[i] = static_cast<char>(' ' + i % 95);
    text[kBytes - 1] = '\0';
    return text;
}

template <typename Copy> void copy_text(benchmark::State &state, Copy copy)
{
    const std::vector<char> source = ascii_text();
    std::vector<char> destination(kBytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(copy(destination.data(), source.data(), kBytes));
        benchmark::ClobberMemory();
    }
    bench::set_ops_per_iteration(state, 1);
}

void copy_basesvc(benchmark::State &state)
{
    copy_text(state,
              [](char *dst, const char *src, size_t n) { return Lib_strncpy(dst, src, static_cast<unsigned int>(n)); });
}

void copy_glibc(benchmark::State &state)
{
    copy_text(state, [](char *dst, const char *src, size_t n) { return strncpy(dst, src, n); });
}

[[maybe_unused]] const bool registered = [] {
    bench::add("strncpy_4k", "basesvc", copy_basesvc);
    bench::add("strncpy_4k", "glibc", copy_glibc);
    return true;
}();

} // namespace
