// SPDX-License-Identifier: MIT
#include <cstring>

#include "bench_options.h"

namespace
{
// Keeps the process-wide quick flag, registers each scenario under a joined name with its choice
// of clock, and runs them all from main.
bool g_quick = false;
} // namespace

bool bench::quick()
{
    return g_quick;
}

void bench::set_quick(bool on)
{
    g_quick = on;
}

benchmark::internal::Benchmark *bench::add(const std::string &scenario, const std::string &implementation,
                                           void (*fn)(benchmark::State &), Timing timing)
{
    benchmark::internal::Benchmark *b = benchmark::RegisterBenchmark((scenario + "/" + implementation).c_str(), fn);
    return timing == Timing::manual ? b->UseManualTime() : b->UseRealTime();
}

void bench::set_ops_per_iteration(benchmark::State &state, double ops)
{
    state.counters["ops_per_iter"] = ops;
}

// --quick is ours; every other argument goes to Google Benchmark.
int main(int argc, char **argv)
{
    // Arguments are compacted in place: kept starts at 1 to preserve the program name and never
    // passes i, so no unread argument is overwritten. With {prog, --quick, -x}, -x moves to slot 1
    // and argc becomes 2.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            bench::set_quick(true);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
