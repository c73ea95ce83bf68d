#!/usr/bin/env bash
# Builds the release benchmarks against the peer libraries (installed here
# when root), runs the whole suite once and writes docs/benchmarks.md with
# its plots. Every benchmark runs five times, the runs of all of them
# shuffled together (Google Benchmark's random interleaving), and the report
# takes the medians: on a shared machine no side then always runs first, or
# in the same busy moment. --quick runs every scenario once, briefly, to
# show that the suite builds and works; its report goes to build/bench/report
# instead.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/packages.sh

require_packages cmake ninja-build g++ pkgconf python3 gnuplot-nox libbenchmark-dev \
    libuv1-dev libevent-dev libmimalloc-dev libjemalloc-dev

quick=()
out_dir=docs
min_time=0.2
repetitions=5
if [ "${1:-}" = "--quick" ]; then
    quick=(--quick)
    out_dir=build/bench/report
    min_time=0.01
    repetitions=1
fi

cmake --preset bench >/dev/null
cmake --build --preset bench --parallel "$(build_jobs)"

# jemalloc is loaded privately at run time and needs static TLS room that
# glibc does not reserve by default.
results=build/bench/results.json
GLIBC_TUNABLES=glibc.rtld.optional_static_tls=65536 \
    build/bench/bench/basesvc_bench "${quick[@]}" --benchmark_min_time="$min_time" \
    --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
    --benchmark_out="$results" --benchmark_out_format=json
python3 bench/report.py "$results" "$out_dir"
echo "report written to $out_dir/benchmarks.md"
