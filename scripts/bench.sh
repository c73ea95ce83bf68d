#!/usr/bin/env bash
# Builds the release benchmarks against the peer libraries (installed here
# when root), runs the whole suite once and writes docs/benchmarks.md with
# its plots. --quick runs every scenario once, briefly, to show that the
# suite builds and works; its report goes to build/bench/report instead.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/packages.sh

require_packages cmake ninja-build g++ pkgconf python3 gnuplot-nox libbenchmark-dev \
    libuv1-dev libevent-dev libmimalloc-dev libjemalloc-dev

quick=()
out_dir=docs
min_time=0.5
if [ "${1:-}" = "--quick" ]; then
    quick=(--quick)
    out_dir=build/bench/report
    min_time=0.01
fi

cmake --preset bench >/dev/null
cmake --build --preset bench --parallel "$(build_jobs)"

# jemalloc is loaded privately at run time and needs static TLS room that
# glibc does not reserve by default.
results=build/bench/results.json
GLIBC_TUNABLES=glibc.rtld.optional_static_tls=65536 \
    build/bench/bench/basesvc_bench "${quick[@]}" --benchmark_min_time="$min_time" \
    --benchmark_out="$results" --benchmark_out_format=json
python3 bench/report.py "$results" "$out_dir"
echo "report written to $out_dir/benchmarks.md"
