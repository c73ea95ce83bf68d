#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets and runs them, each from its seed corpus in
# tests/fuzz/corpus/<name>/ (new inputs go to build/fuzz/corpus/<name>/, the
# repository's seeds stay as they are).
#
#   scripts/fuzz.sh                      every target for 20 s (the CI smoke run)
#   scripts/fuzz.sh --time 600 config    one target for 10 minutes
#   scripts/fuzz.sh --runs 10000000      every target for 10 million executions
#   scripts/fuzz.sh -j 4 ...             build with 4 jobs (default
#                                        CMAKE_BUILD_PARALLEL_LEVEL, else every CPU)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/packages.sh

limit=(-max_total_time=20)
targets=()
while [ $# -gt 0 ]; do
    case $1 in
        --time) limit=(-max_total_time="$2"); shift 2 ;;
        --runs) limit=(-runs="$2"); shift 2 ;;
        -j) export CMAKE_BUILD_PARALLEL_LEVEL=$2; shift 2 ;;
        *) targets+=("$1"); shift ;;
    esac
done

require_packages cmake ninja-build clang libclang-rt-14-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --parallel "$(build_jobs)"

if [ ${#targets[@]} -eq 0 ]; then
    for seeds in tests/fuzz/corpus/*/; do
        targets+=("$(basename "$seeds")")
    done
fi

for name in "${targets[@]}"; do
    work=build/fuzz/corpus/$name
    mkdir -p "$work"
    log=build/fuzz/$name.log
    echo "== fuzz $name"
    if ! ./build/fuzz/tests/fuzz/"${name}"_fuzz "${limit[@]}" -timeout=10 -print_final_stats=1 \
        "$work" "tests/fuzz/corpus/$name" >"$log" 2>&1; then
        tail -n 60 "$log" >&2
        echo "fuzz $name failed; the log is $log" >&2
        exit 1
    fi
    grep -E '^Done ' "$log"
done
