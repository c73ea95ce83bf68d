#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The C++ layer in the dialects of embedded C++: its tests and the C++
# example built with -fno-exceptions, with -fno-rtti and with both, on the
# host (the debug preset's gcc build) and for armhf (under qemu-arm). Only
# the library, the C++ layer's tests and the example are built in each.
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

for preset in debug armhf; do
    for flags in "${dialects[@]}"; do
        dir="build/cpp-dialect-$preset${flags// /}"
        echo
        echo "== $preset with $flags"
        configure_preset "$preset" -B "$dir" "-DBASESVC_CXX_DIALECT_FLAGS=$flags"
        cmake --build "$dir" --parallel "$jobs" --target "${cpp_targets[@]}"
        ctest --test-dir "$dir" --parallel "$jobs" --output-on-failure -R '^(cpp\.|examples\.cpp_app$)'
    done
done
echo
echo "== the C++ layer passed in every dialect"
