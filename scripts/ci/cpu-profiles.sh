#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the suite under qemu-arm on the device's core and on the cores of the
# two ARM CPU profiles that refuse the most instructions:
#  - armhf (ARMv7-A, Thumb-2, VFPv3-D16, hard float): the whole suite on
#    Cortex-A7, the device's core, and the families that do not wait on
#    clocks on Cortex-A8, which lacks A7's integer divide, VFPv4 and
#    half-precision instructions, so a build that slipped past the profile
#    stops there (less the stress tests: the instructions they run are the
#    ones their families' other tests run, and A7 has stressed that code);
#  - armel (ARMv5TE, soft float): the whole suite on ARM926EJ-S.
# The other cores the profiles cover add nothing under qemu-arm, which
# emulates only their instruction sets: Cortex-A15 runs what A7 runs,
# Cortex-A9 what A8 runs and more, ARM1176 what ARM926 runs and more, and
# the emulator's default core everything. The first step checks that this
# still holds, and that qemu-arm holds a program to the core it is given;
# the armel step checks that the library contains no unaligned access
# (ARMv5 has none; qemu-arm would perform one anyway, so only the build can
# prove its absence).
# It also refuses to run where a foreign libc would be mixed into the
# sysroots. Builds the presets itself (nothing to do when they are built).
# Any failure stops the run.
#
#   cpu-profiles.sh [armhf|armel]...   the profiles named (default both)
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/packages.sh
. scripts/lib/presets.sh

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
    configure_preset "$1"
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

# probe NAME ROOT CODE COMPILER FLAGS...: a program of one instruction.
probe() {
    local name=$1 root=$2 code=$3 compiler=$4
    shift 4
    printf 'int main(void) { __asm__ volatile("%s"); return 0; }\n' "$code" >"$probe_dir/$name.c"
    "$compiler" "$@" -o "$probe_dir/$name" "$probe_dir/$name.c"
    probe_roots[$name]=$root
}

# runs_on PROBE CPU: true when the probe's instruction runs on the core.
runs_on() {
    # The subshell, not this shell, notes that the program was killed, into
    # its standard error.
    (
        QEMU_CPU=$2 qemu-arm -L "${probe_roots[$1]}" "$probe_dir/$1"
        exit $?
    ) 2>/dev/null
}

# expect PROBE "CPU..." "CPU...": runs on the first cores, stops on the others.
expect() {
    local cpu
    for cpu in $2; do
        runs_on "$1" "$cpu" || { echo "the $1 probe stopped on $cpu" >&2; exit 1; }
    done
    for cpu in $3; do
        if runs_on "$1" "$cpu"; then
            echo "the $1 probe ran on $cpu: that core is no longer the strictest of its profile" >&2
            exit 1
        fi
    done
    echo "$1: runs on $2, stops on $3"
}

check_cores() {
    step "qemu-arm enforces the emulated core, and the cores run tell the others' faults"
    probe_dir=$(mktemp -d)
    trap 'rm -rf "$probe_dir"' EXIT
    declare -gA probe_roots
    local hf=(arm-linux-gnueabihf-gcc -mfpu=vfpv3-d16 -marm) el=(arm-linux-gnueabi-gcc -marm)
    probe armv7-barrier /usr/arm-linux-gnueabi "dmb ish" "${el[@]}" -march=armv7-a
    probe integer-divide /usr/arm-linux-gnueabihf "udiv r0, r0, r0" "${hf[@]}" -march=armv7ve
    probe half-precision /usr/arm-linux-gnueabihf "vcvtb.f32.f16 s0, s1" "${hf[@]/vfpv3-d16/vfpv3-fp16}" \
        -march=armv7-a
    probe armv6-exclusive /usr/arm-linux-gnueabi "ldrex r0, [sp]" "${el[@]}" -march=armv6
    expect armv7-barrier "cortex-a7" "arm926"
    # What A7 accepts beyond the profile, A8 refuses and A15 does not.
    expect integer-divide "cortex-a7 cortex-a15 max" "cortex-a8 cortex-a9"
    # A9 refuses less than A8.
    expect half-precision "cortex-a7 cortex-a9 cortex-a15 max" "cortex-a8"
    # ARM1176 refuses less than ARM926.
    expect armv6-exclusive "arm1176 cortex-a7" "arm926"
}

armhf_profile() {
    build_preset armhf
    run_suite armhf cortex-a7
    run_suite armhf cortex-a8 --exclude-regex "$slow_families" --label-exclude stress
}

armel_profile() {
    build_preset armel
    step "armel: no unaligned access in the library"
    attributes=$(arm-linux-gnueabi-readelf -A build/armel/src/libbasesvc.so)
    echo "$attributes" | grep -q 'Tag_CPU_arch: v5TE'
    if echo "$attributes" | grep -q 'Tag_CPU_unaligned_access'; then
        echo "build/armel/src/libbasesvc.so is marked as using unaligned access" >&2
        exit 1
    fi
    echo "built for ARMv5TE, not marked for unaligned access"
    run_suite armel arm926
}

profiles=("$@")
[ $# -gt 0 ] || profiles=(armhf armel)
check_cores
for profile in "${profiles[@]}"; do
    case $profile in
    armhf) armhf_profile ;;
    armel) armel_profile ;;
    *)
        echo "unknown profile $profile (armhf or armel)" >&2
        exit 2
        ;;
    esac
done

step "all CPU profiles passed"
