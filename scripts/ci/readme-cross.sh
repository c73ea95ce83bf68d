#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the README's cross-build and C quick-start commands exactly as
# written, so that they cannot drift from what works: the lines between each
# pair of "readme-cross" markers, in the README's order, run in one scratch
# directory beside the checkout, which is reached there as basesvc/. Then
# checks that the device library they installed is stripped and optimised,
# needs the C library alone and is hardened (the preset builds no tests, so
# the suite's checks run here). Any failure stops the run.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/packages.sh

require_packages cmake ninja-build g++ pkgconf g++-arm-linux-gnueabihf qemu-user binutils-arm-linux-gnueabihf

checkout=$PWD
commands=$(sed -n '/^<!-- readme-cross: begin/,/^<!-- readme-cross: end/p' README.md |
    grep -v '^<!--' | sed 's/^    //')
if [ -z "$(echo "$commands" | tr -d '[:space:]')" ]; then
    echo "README.md has no readme-cross block" >&2
    exit 1
fi

workspace=$(mktemp -d)
trap 'rm -rf "$workspace"' EXIT
ln -s "$checkout" "$workspace/basesvc"

echo "== README cross-build commands, in $workspace"
(cd "$workspace" && bash -euxo pipefail -c "$commands")

echo "== the installed device library is stripped and optimised"
library=$(echo "$workspace"/sdk-armhf/lib/libbasesvc.so.*.*.*)
sections=$(arm-linux-gnueabihf-readelf -S "$library")
if echo "$sections" | grep -qE '\.symtab|\.debug_'; then
    echo "$library still has a symbol table or debug information" >&2
    exit 1
fi
grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' build/armhf-release/CMakeCache.txt
echo "$library: Release build, no symbol table, no debug information"

echo "== the installed device library needs the C library alone and is hardened"
cmake -DREADELF=arm-linux-gnueabihf-readelf -DLIBRARY="$library" -P tests/abi/check_runtime_deps.cmake
cmake -DREADELF=arm-linux-gnueabihf-readelf -DLIBRARY="$library" -DFORTIFIED=ON -P tests/abi/check_hardening.cmake
