// SPDX-License-Identifier: MIT
// Two calls of an empty function exported by a shared library, the shape of a
// lock + unlock pair through bs_mutex_lock and bs_mutex_unlock: the part of
// their cost that no body can remove.
#include "bench_options.h"

extern "C" int bench_call_floor(void *unused);

namespace
{

void two_empty_calls(benchmark::State &state)
{
    int object = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench_call_floor(&object));
        benchmark::DoNotOptimize(bench_call_floor(&object));
    }
    bench::set_ops_per_iteration(state, 1);
}

[[maybe_unused]] const bool registered = [] {
    bench::add("call_floor", "two_exported_calls", two_empty_calls);
    return true;
}();

} // namespace
