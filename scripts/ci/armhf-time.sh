#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The 32-bit ARM suites for older userlands and the 64-bit time ABI, run side
# by side (or the one named):
#  - armhf-compat: the library built against the Debian 11 userland
#    (glibc 2.31; fetched once by the first configure), its symbol-version
#    floor checked, the whole suite and the example application under
#    qemu-arm with that userland as root;
#  - armhf-t64: the whole suite built as consumers of the 64-bit time ABI,
#    less the stress tests: none of them passes a time value, and the
#    library is compiled exactly as in the armhf tree, so they would repeat
#    the armhf lane's run of them.
# Both suites also run the time tests with the wall clock read past 2038.
# Any failure gives a non-zero exit; a failing suite's whole log is printed.
#
#   armhf-time.sh [armhf-compat|armhf-t64]...
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/packages.sh
. scripts/lib/presets.sh

require_packages cmake ninja-build clang g++-arm-linux-gnueabihf qemu-user googletest \
    debian-archive-keyring

presets=("$@")
[ $# -gt 0 ] || presets=(armhf-compat armhf-t64)
jobs=$(build_jobs)
lane_jobs=$((jobs > ${#presets[@]} ? jobs / ${#presets[@]} : 1))
mkdir -p build

run_lane() {
    local preset=$1
    configure_preset "$preset"
    cmake --build --preset "$preset" --parallel "$lane_jobs" >/dev/null
    local skip=()
    [ "$preset" != armhf-t64 ] || skip=(--label-exclude stress)
    ctest --preset "$preset" --parallel "$lane_jobs" "${skip[@]}"
    if [ "$preset" = armhf-compat ]; then
        echo "example application on the Debian 11 userland:"
        (cd "build/$preset/examples" && qemu-arm -L "$PWD/../../compat-sysroot" ./device_app --seconds 2)
    fi
}

pids=()
for preset in "${presets[@]}"; do
    run_lane "$preset" >"build/ci-$preset.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!presets[@]}"; do
    preset=${presets[$i]}
    echo
    if wait "${pids[$i]}"; then
        echo "== $preset: passed"
        grep -E 'tests passed|Total Test time|shut down' "build/ci-$preset.log"
    else
        status=1
        echo "== $preset: FAILED"
        cat "build/ci-$preset.log"
    fi
done
exit $status
