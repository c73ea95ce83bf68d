#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the cross-build commands of the building guide and the README's C
# quick-start commands exactly as written, so that they cannot drift from
# what works: the lines between each pair of "readme-cross" markers, first
# the guide's and then the README's, in their order, run in one scratch
# directory beside the checkout, which is reached there as basesvc/. Then
# checks that the device library they installed is stripped and optimised,
# needs the C library alone and is hardened (the preset builds no tests, so
# the suite's checks run here), and that the stripped sizes the README
# states are those of the two libraries built. Any failure stops the run.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/packages.sh

require_packages cmake ninja-build g++ pkgconf g++-arm-linux-gnueabihf qemu-user binutils-arm-linux-gnueabihf

checkout=$PWD
# In this order: the README's quick start uses the device tree that the
# building guide's commands install. A block in any other page would never
# run, so it is refused.
pages=(docs/building.md README.md)
for page in $(git grep -l '^<!-- readme-cross: begin' -- '*.md'); do
    if [[ " ${pages[*]} " != *" $page "* ]]; then
        echo "$page has a readme-cross block, which only ${pages[*]} may have (add the page here)" >&2
        exit 1
    fi
done
commands=""
for page in "${pages[@]}"; do
    block=$(sed -n '/^<!-- readme-cross: begin/,/^<!-- readme-cross: end/p' "$page" |
        grep -v '^<!--' | sed 's/^    //')
    if [ -z "$(echo "$block" | tr -d '[:space:]')" ]; then
        echo "$page has no readme-cross block" >&2
        exit 1
    fi
    commands+="$block"$'\n'
done

# The commands build inside the checkout, reached through the workspace, and
# CMake keeps the path it was configured through: the workspace takes the
# same path in every run from this checkout (and another from any other
# checkout), so that a second run reuses the build instead of failing on it.
workspace=${TMPDIR:-/tmp}/readme-cross-$(printf '%s' "$checkout" | sha256sum | cut -c1-16)
rm -rf "$workspace"
mkdir -p "$workspace"
trap 'rm -rf "$workspace"' EXIT
ln -s "$checkout" "$workspace/basesvc"

echo "== the documented cross-build commands, in $workspace"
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

echo "== the README's stripped sizes are those of the libraries just built"
# Stated as "about N kB on armhf (`armhf-release`)" and "about N kB on x86-64
# (`release`)"; each must lie within 5% of the fresh build, so that a figure
# typed by hand cannot drift.
host_library=$workspace/host-stripped.so
strip -o "$host_library" "$(echo "$workspace"/sdk/lib/libbasesvc.so.*.*.*)"
check_size() {
    local label=$1 file=$2 stated actual
    stated=$(tr '\n' ' ' <README.md | grep -oE "about [0-9]+ kB ?on $label" | grep -oE '[0-9]+' | head -n 1)
    if [ -z "$stated" ]; then
        echo "README.md states no size \"about N kB on $label\"" >&2
        exit 1
    fi
    actual=$(stat -c %s "$file")
    if [ $((actual * 100)) -lt $((stated * 1000 * 95)) ] || [ $((actual * 100)) -gt $((stated * 1000 * 105)) ]; then
        echo "README.md: about $stated kB on $label, but the fresh build takes $actual bytes" >&2
        exit 1
    fi
    echo "$label: about $stated kB stated, $actual bytes built"
}
check_size armhf "$library"
check_size x86-64 "$host_library"
