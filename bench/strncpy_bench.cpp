// SPDX-License-Identifier: MIT
// Lib_strncpy against glibc strncpy of 4 KiB of ASCII text: 4,095 characters
// and the terminator into a destination of 4,096 bytes. The floor is the
// two-pass copy that reading nothing past the terminator costs with glibc's
// own strnlen, memcpy and memset.
#include <cstring>
#include <vector>

#include "basesvc.h"
#include "bench_options.h"
#include "floor.h"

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

// Source and destination share one buffer, half a page apart modulo 4 KiB:
// where they fall relative to each other otherwise depends on the heap, and
// on some processors a destination 16 bytes past the source modulo 4 KiB
// (two neighbouring 4 KiB heap blocks) slows every copy that reads the
// source after writing the destination (see bench/notes.md).
constexpr size_t kDestinationOffset = 3 * kBytes + kBytes / 2;

template <typename Copy> void copy_text(benchmark::State &state, Copy copy)
{
    std::vector<char> buffer(kDestinationOffset + kBytes);
    const std::vector<char> text = ascii_text();
    std::memcpy(buffer.data(), text.data(), kBytes);
    const char *const source = buffer.data();
    char *destination = buffer.data() + kDestinationOffset;
    // Given at run time, as an application's buffer size is.
    size_t room = kBytes;
    benchmark::DoNotOptimize(room);
    benchmark::DoNotOptimize(destination);
    for (auto _ : state) {
        benchmark::DoNotOptimize(copy(destination, source, room));
        benchmark::ClobberMemory();
    }
    bench::set_ops_per_iteration(state, 1);
}

void copy_basesvc(benchmark::State &state)
{
    copy_text(state,
              [](char *dst, const char *src, size_t n) { return Lib_strncpy(dst, src, static_cast<unsigned int>(n)); });
}

void copy_floor(benchmark::State &state)
{
    copy_text(state, [](char *dst, const char *src, size_t n) {
        return floor_two_pass_copy(dst, src, static_cast<unsigned int>(n));
    });
}

void copy_glibc(benchmark::State &state)
{
    copy_text(state, [](char *dst, const char *src, size_t n) { return strncpy(dst, src, n); });
}

[[maybe_unused]] const bool registered = [] {
    bench::add("strncpy_4k", "basesvc", copy_basesvc);
    bench::add("strncpy_4k", "floor", copy_floor);
    bench::add("strncpy_4k", "glibc", copy_glibc);
    return true;
}();

} // namespace
