#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every test executable of a host build (default build/debug) under
# valgrind memcheck, in parallel, and fails on any memory error or definite
# leak. Reusing the plain debug build saves a build of its own.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/packages.sh

build=${1:-build/debug}
require_packages valgrind

logs=$build/valgrind
rm -rf "$logs"
mkdir -p "$logs"

run_one() {
    local exe=$1 logs=$2
    local name
    name=$(basename "$exe")
    # valgrind runs one thread at a time; without fair scheduling a thread
    # that spins (a setter, a polling check) keeps the lock and threads woken
    # from a wait starve, so stress tests never finish.
    if valgrind --quiet --fair-sched=yes --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
        --show-leak-kinds=definite "$exe" >"$logs/$name.log" 2>&1; then
        echo "valgrind ok: $name"
    else
        echo "valgrind FAILED: $name (log: $logs/$name.log)"
        tail -n 40 "$logs/$name.log"
        return 1
    fi
}
export -f run_one

find "$build/tests" -maxdepth 1 -type f -perm -u+x ! -name "*.so*" | sort |
    xargs -P "$(build_jobs)" -I{} bash -c 'run_one "$1" "$2"' _ {} "$logs"
