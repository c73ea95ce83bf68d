#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the release benchmarks against the peer libraries (installed here
# when root), runs the whole suite and writes docs/benchmarks.md with its
# plots. The machine may be shared, so every figure is the median of many
# repetitions, the repetitions of all benchmarks shuffled together (Google
# Benchmark's random interleaving): the short scenarios in 25 repetitions of
# about 30 ms, so that each side is measured again and again a moment apart
# from the others, the long ones (sorts, timer passes, idle wake-ups) in 5,
# the timer lateness scenarios in 9 with every CPU kept awake (their p99s
# spread widely between repetitions); then the mutex scenarios of the
# bench-pi build, whose library mutexes inherit priority.
# BENCH_LATENESS_CPUS (a taskset list, say 9-12) pins the lateness scenarios
# and their spinners to those CPUs, away from other work on a shared machine.
# --quick runs every scenario once, briefly, to show that the suite builds
# and works; its report goes to build/bench/report instead. -j N builds with
# N jobs (default CMAKE_BUILD_PARALLEL_LEVEL, else every CPU).
#
#   scripts/bench.sh [-j N] [--quick]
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
lateness=(--benchmark_repetitions=9)
if [ "${1:-}" = -j ]; then
    export CMAKE_BUILD_PARALLEL_LEVEL=$2
    shift 2
fi
if [ "${1:-}" = "--quick" ]; then
    quick=(--quick)
    out_dir=build/bench/report
    results=build/bench/report
    short=(--benchmark_min_time=0.01)
    long=(--benchmark_min_time=0.01)
    lateness=()
fi

cmake --preset bench >/dev/null
cmake --build --preset bench --parallel "$(build_jobs)"
# The same scenarios with every library mutex inheriting priority, for what
# BASESVC_PRIORITY_INHERITANCE costs bs_mutex itself.
cmake --preset bench-pi >/dev/null
cmake --build --preset bench-pi --parallel "$(build_jobs)" --target basesvc_bench

long_scenarios='^(sort|timer_pass|timer_idle_wakeups)/'
lateness_scenarios='^timer_lateness/'
mutex_scenarios='^mutex_(protocol|contended|lock_unlock)/'
inheriting_scenarios=$mutex_scenarios
if [ ${#quick[@]} -gt 0 ]; then
    # Eight threads handing an inheriting mutex to each other through the
    # kernel on a small machine: Google Benchmark sizes the run from its
    # first, uncontended trials and a 10 ms run took 78 s on 2 CPUs. The
    # quick run shows that the scenario works with 2 and 4.
    inheriting_scenarios='^mutex_(protocol|lock_unlock)/|^mutex_contended/.*/threads:[24]$'
fi
# run_build BUILD OUT_JSON [BENCHMARK OPTIONS]
run_build() {
    local build=$1 out_json=$2
    shift 2
    # jemalloc is loaded privately at run time and needs static TLS room
    # that glibc does not reserve by default.
    GLIBC_TUNABLES=glibc.rtld.optional_static_tls=65536 \
        "build/$build/bench/basesvc_bench" "${quick[@]}" --benchmark_enable_random_interleaving=true "$@" \
        --benchmark_out="$out_json" --benchmark_out_format=json
}
# Runs a command with every CPU kept out of idle by a spinner at SCHED_IDLE,
# which gives way at once to any other thread. A CPU that halts when idle (a
# virtual machine's vCPU, a deep C-state) can take a millisecond or more to
# wake, and on such a machine that, not the code, sets the p99 of the
# library's timers and of cyclictest alike. cyclictest asks for the same
# through /dev/cpu_dma_latency, which does nothing where no cpuidle driver
# runs; a device tuned for real time keeps its CPUs out of deep idle too.
with_cpus_awake() {
    local spinners=() status=0
    for _ in $(seq "$(nproc)"); do
        chrt --idle 0 sh -c 'while :; do :; done' &
        spinners+=("$!")
    done
    "$@" || status=$?
    kill "${spinners[@]}" 2>/dev/null || true
    wait "${spinners[@]}" 2>/dev/null || true
    return "$status"
}

mkdir -p "$results"
run_build bench "$results/results-short.json" "${short[@]}" --benchmark_filter="-$long_scenarios|$lateness_scenarios"
run_build bench "$results/results-long.json" "${long[@]}" --benchmark_filter="$long_scenarios"
(
    if [ -n "${BENCH_LATENESS_CPUS:-}" ]; then
        taskset -pc "$BENCH_LATENESS_CPUS" "$BASHPID" >/dev/null
    fi
    with_cpus_awake run_build bench "$results/results-lateness.json" "${lateness[@]}" \
        --benchmark_filter="$lateness_scenarios"
)
run_build bench-pi "$results/results-inheriting.json" "${short[@]}" --benchmark_filter="$inheriting_scenarios"
python3 bench/report.py --inheriting "$results/results-inheriting.json" "$results/results-short.json" \
    "$results/results-long.json" "$results/results-lateness.json" "$out_dir"
echo "report written to $out_dir/benchmarks.md"
