#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the release benchmarks against the peer libraries (installed here
# when root), runs the whole suite and writes docs/benchmarks.md with its
# plots. The machine may be shared, so every figure is the median of many
# repetitions, the repetitions of all benchmarks shuffled together (Google
# Benchmark's random interleaving): the short scenarios in 25 repetitions of
# about 30 ms, so that each side is measured again and again a moment apart
# from the others, the long ones (sorts, timer lateness and passes, idle wake-ups) in 5.
# --quick runs every scenario once, briefly, to show that the suite builds
# and works; its report goes to build/bench/report instead.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/packages.sh

require_packages cmake ninja-build g++ pkgconf python3 gnuplot-nox libbenchmark-dev \
    libuv1-dev libevent-dev libmimalloc-dev libjemalloc-dev rt-tests

quick=()
out_dir=docs
results=build/bench
short=(--benchmark_repetitions=25 --benchmark_min_time=0.03)
long=(--benchmark_repetitions=5 --benchmark_min_time=0.2)
if [ "${1:-}" = "--quick" ]; then
    quick=(--quick)
    out_dir=build/bench/report
    results=build/bench/report
    short=(--benchmark_min_time=0.01)
    long=(--benchmark_min_time=0.01)
fi

cmake --preset bench >/dev/null
cmake --build --preset bench --parallel "$(build_jobs)"

long_scenarios='^(sort|timer_lateness|timer_pass|timer_idle_wakeups)/'
run_suite() {
    local out_json=$1
    shift
    # jemalloc is loaded privately at run time and needs static TLS room
    # that glibc does not reserve by default.
    GLIBC_TUNABLES=glibc.rtld.optional_static_tls=65536 \
        build/bench/bench/basesvc_bench "${quick[@]}" --benchmark_enable_random_interleaving=true "$@" \
        --benchmark_out="$out_json" --benchmark_out_format=json
}
mkdir -p "$results"
run_suite "$results/results-short.json" "${short[@]}" --benchmark_filter="-$long_scenarios"
run_suite "$results/results-long.json" "${long[@]}" --benchmark_filter="$long_scenarios"
python3 bench/report.py "$results/results-short.json" "$results/results-long.json" "$out_dir"
echo "report written to $out_dir/benchmarks.md"
