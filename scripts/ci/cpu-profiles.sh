#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the suite under qemu-arm on every core the two ARM CPU profiles claim:
#  - armhf (ARMv7-A, Thumb-2, VFPv3-D16, hard float): the whole suite on
#    Cortex-A7, the families that do not wait on clocks on Cortex-A8, A9 and
#    A15;
#  - armel (ARMv5TE, soft float): the whole suite on ARM926EJ-S and ARM1176.
# Before that it checks that qemu-arm holds a program to the core it is given
# (an ARMv7 instruction must stop it under arm926), and that the armel
# library contains no unaligned access (ARMv5 has none; qemu-arm would
# perform one anyway, so only the build can prove its absence).
# It also refuses to run where a foreign libc would be mixed into the
# sysroots. Builds the armhf and armel presets itself. Any failure stops the
# run.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/packages.sh

require_packages cmake ninja-build g++ googletest pkgconf \
    g++-arm-linux-gnueabihf g++-arm-linux-gnueabi qemu-user

jobs=$(build_jobs)
slow_families='^(sync|time|timer)\.'

step() {
    echo
    echo "== $*"
}

build_preset() {
    step "$1: build"
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1" --parallel "$jobs"
}

# run_suite PRESET CPU [ctest arguments...]
run_suite() {
    local preset=$1 cpu=$2
    shift 2
    step "$preset: suite on $cpu${*:+ ($*)}"
    QEMU_CPU=$cpu ctest --test-dir "build/$preset" --parallel "$jobs" --output-on-failure "$@"
}

# The sysroots' loaders search /lib/<triplet> before their own lib/: a
# foreign architecture's libc installed there would be mixed with them.
for triplet in arm-linux-gnueabihf arm-linux-gnueabi; do
    if [ -e "/lib/$triplet/libc.so.6" ]; then
        echo "/lib/$triplet/libc.so.6 is installed: qemu-arm -L /usr/$triplet would load it" \
            "with the sysroot's own loader; remove that architecture's libc6" >&2
        exit 1
    fi
done

step "qemu-arm enforces the emulated core"
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
printf 'int main(void) { __asm__ volatile("dmb ish"); return 0; }\n' >"$probe_dir/v7.c"
arm-linux-gnueabi-gcc -march=armv7-a -marm -o "$probe_dir/v7" "$probe_dir/v7.c"
QEMU_CPU=cortex-a7 qemu-arm -L /usr/arm-linux-gnueabi "$probe_dir/v7"
if QEMU_CPU=arm926 qemu-arm -L /usr/arm-linux-gnueabi "$probe_dir/v7" 2>/dev/null; then
    echo "an ARMv7 instruction ran under QEMU_CPU=arm926: the core is not enforced" >&2
    exit 1
fi
echo "an ARMv7 barrier runs on cortex-a7 and stops the program on arm926"

build_preset armhf
run_suite armhf cortex-a7
for cpu in cortex-a8 cortex-a9 cortex-a15; do
    run_suite armhf "$cpu" --exclude-regex "$slow_families"
done

build_preset armel
step "armel: no unaligned access in the library"
attributes=$(arm-linux-gnueabi-readelf -A build/armel/src/libbasesvc.so)
echo "$attributes" | grep -q 'Tag_CPU_arch: v5TE'
if echo "$attributes" | grep -q 'Tag_CPU_unaligned_access'; then
    echo "build/armel/src/libbasesvc.so is marked as using unaligned access" >&2
    exit 1
fi
echo "built for ARMv5TE, not marked for unaligned access"
for cpu in arm926 arm1176; do
    run_suite armel "$cpu"
done

step "all CPU profiles passed"
