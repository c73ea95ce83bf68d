#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The C++ layer in the dialects of embedded C++: its tests and the C++
# example built with -fno-exceptions, with -fno-rtti and with both on the
# host (the debug preset's gcc build), and with both for armhf (under
# qemu-arm). The layer's code for each dialect is chosen by whether
# exceptions and RTTI are on, never by the target, so the host's three
# trees already compile every combination; on armhf the tree with both off
# runs each branch taken without them on the device's ABI. Only the
# library, the C++ layer's tests and the example are built in each.
# Any failure stops the run.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/packages.sh
. scripts/lib/presets.sh

require_packages cmake ninja-build g++ googletest g++-arm-linux-gnueabihf qemu-user

jobs=$(build_jobs)
dialects=("-fno-exceptions" "-fno-rtti" "-fno-exceptions -fno-rtti")
cpp_targets=(cpp_app)
for source in tests/cpp/*_test.cpp; do
    name=$(basename "$source" _test.cpp)
    cpp_targets+=("cpp_$name")
done

# run_dialect PRESET FLAGS
run_dialect() {
    local preset=$1 flags=$2
    local dir="build/cpp-dialect-$preset${flags// /}"
    echo
    echo "== $preset with $flags"
    configure_preset "$preset" -B "$dir" "-DBASESVC_CXX_DIALECT_FLAGS=$flags"
    cmake --build "$dir" --parallel "$jobs" --target "${cpp_targets[@]}"
    ctest --test-dir "$dir" --parallel "$jobs" --output-on-failure -R '^(cpp\.|examples\.cpp_app$)'
}

for flags in "${dialects[@]}"; do
    run_dialect debug "$flags"
done
run_dialect armhf "-fno-exceptions -fno-rtti"
echo
echo "== the C++ layer passed in every dialect"
