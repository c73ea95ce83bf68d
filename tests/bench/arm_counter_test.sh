#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the ARM instruction counter (bench/arm/count_plugin.c) on loops of
# known length (bench/arm/known_loops.c), in ARM and Thumb code, built for
# armhf and armel: the difference between a region over 2n iterations and
# one over n must be exactly n times the loop's instructions, loads and
# stores per iteration, in the region's total and in the loop's own
# function line, and a second thread's regions count that thread only.
#
# Usage: arm_counter_test.sh WORKDIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$1
mkdir -p "$work"
. "$root/scripts/lib/arm-count-plugin.sh"
build_count_plugin "$work/count_plugin.so"

# region  function              iterations  insns loads stores per iteration
cases=(
    "0   loop_alu             1 4 0 0"
    "2   loop_load_store      1 5 2 1"
    "4   loop_multiple        1 4 4 4"
    "6   loop_doubleword      1 4 2 2"
    "8   loop_condition_fails 1 5 0 0"
    "10  loop_thumb           1 4 1 1"
    "100 loop_alu             3 4 0 0"
)

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The counts of REGION in REPORT: "insns loads stores thread" for the
# region's total, or "insns loads stores" for FUNCTION's line in it.
region_total() {
    awk -v r="$2" '$1 == "region" && $2 == r { print $6, $8, $10, $4 }' "$1"
}
region_function() {
    awk -v r="$2" -v f="$3" '$1 == "region" { inside = ($2 == r) } inside && $1 != "region" && $4 == f { print $1, $2, $3 }' "$1"
}

check_arch() {
    local arch=$1 n=$2 program="$work/known_loops-$1" report="$work/report-$1-$2"
    # shellcheck disable=SC2046
    $(arm_cc "$arch") -O2 -Wall -Wextra -Werror -pthread -I"$root/bench/arm" -o "$program" "$root/bench/arm/known_loops.c"
    rm -f "$report"
    qemu-arm -L "$(arm_sysroot "$arch")" -plugin "$work/count_plugin.so,out=$report" "$program" "$n"
    local line region function scale insns loads stores
    for line in "${cases[@]}"; do
        read -r region function scale insns loads stores <<<"$line"
        local iterations=$((scale * n)) expected
        expected="$((insns * iterations)) $((loads * iterations)) $((stores * iterations))"
        local once twice
        read -r -a once <<<"$(region_total "$report" "$region")"
        read -r -a twice <<<"$(region_total "$report" $((region + 1)))"
        if [ ${#once[@]} -ne 4 ] || [ ${#twice[@]} -ne 4 ]; then
            fail "$arch n=$n: region $region or $((region + 1)) missing from the report"
            continue
        fi
        local got="$((twice[0] - once[0])) $((twice[1] - once[1])) $((twice[2] - once[2]))"
        [ "$got" = "$expected" ] || fail "$arch n=$n $function: region total differs by $got, expected $expected"
        local f1 f2
        read -r -a f1 <<<"$(region_function "$report" "$region" "$function")"
        read -r -a f2 <<<"$(region_function "$report" $((region + 1)) "$function")"
        if [ ${#f1[@]} -ne 3 ] || [ ${#f2[@]} -ne 3 ]; then
            fail "$arch n=$n: no line for $function in region $region"
            continue
        fi
        got="$((f2[0] - f1[0])) $((f2[1] - f1[1])) $((f2[2] - f1[2]))"
        [ "$got" = "$expected" ] || fail "$arch n=$n $function: its own line differs by $got, expected $expected"
    done
    local main_thread other_thread
    main_thread=$(region_total "$report" 0 | awk '{ print $4 }')
    other_thread=$(region_total "$report" 100 | awk '{ print $4 }')
    if [ -z "$main_thread" ] || [ "$main_thread" = "$other_thread" ]; then
        fail "$arch n=$n: the second thread's region was counted on thread '$other_thread', the main one's on '$main_thread'"
    fi
}

for arch in armhf armel; do
    for n in 1000 37; do
        check_arch "$arch" "$n"
    done
done
[ "$failures" -eq 0 ] || exit 1
echo "counter exact on every loop"
