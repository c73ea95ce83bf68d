#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs cross-built test trees on a booted 32-bit ARM kernel, where qemu-arm
# in user mode cannot take them: the kernel's own 32-bit system calls (old
# and 64-bit-time entries, futexes, pselect6, socket timeouts, file times
# past 2038) answer instead of the host's 64-bit kernel.
#
#   arm-kernel.sh                   build the default suites (or find them
#                                   built), boot, run them
#   arm-kernel.sh NAME=BUILD_DIR[:REGEX]...
#                                   boot and run trees that are built already
#                                   (only the tests matching REGEX, if given)
#
# Debian 12's armhf kernel (LPAE flavour) boots under qemu-system-arm on the
# "virt" board with an initramfs that holds busybox, the cross toolchain's
# C and C++ runtime, the guest runner and each test tree at the path it has
# on the host. The guest runs every tree at the current date, then with its
# own clock set to 2040-01-01 once more, less the families that never read
# the wall clock and the stress tests (which wait on the monotonic clock
# alone): what those do is the same at either date. Results come back over
# the serial console. Each tree's test lists are made from CTest's view of
# it, so the guest runs what CTest would, less the tests whose command is a
# host program (named in the log). Every stage is timed in the log.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/packages.sh
. scripts/lib/debian-archive.sh
. scripts/lib/presets.sh

require_packages cmake ninja-build g++-arm-linux-gnueabihf googletest qemu-system-arm cpio \
    debian-archive-keyring python3

jobs=$(build_jobs)
work=$PWD/build/arm-kernel
guest_release=bookworm
guest_packages=(linux-image-armmp-lpae busybox-static)
guest_cpus=4
# Tests running at once in the guest: half its CPUs, so that a timed test's
# threads still find a free CPU when a loaded host stalls some of the
# emulated ones.
guest_jobs=$((guest_cpus / 2))
# The whole boot, both dates: far beyond a healthy run (about 3 minutes),
# short of CI's patience.
guest_time_limit=1500
cross=arm-linux-gnueabihf
# Test families whose code reads no clock: sorting, searching and strings,
# the arenas, hostile input to the parsers, the test helpers.
clockless_families='^(lib|mem|hostile|support)\.'

# The trees the lane runs when given none: the armhf and armhf-t64 presets'
# own trees, which the qemu-arm lanes build (the build here finds nothing
# to do after them), and one tree of its own:
#   use_preset PRESET
#   build_suite NAME PRESET [--tests REGEX] [--targets "TARGET..."] [CMAKE ARGUMENTS]
# build_suite builds into build/kernel-NAME (all of it, or the targets
# named) and runs all its tests or those matching REGEX. The guest never
# reads debugging information, and making it is a third of a build's time:
# such a tree is built without -g (the code is the same), and the image
# takes the presets' trees without theirs.
default_suites() {
    use_preset armhf
    use_preset armhf-t64
    # Priority inheritance must bound the inversion on the device's own
    # kernel too; the build without it (armhf above) shows the unbounded wait.
    build_suite armhf-pi armhf --tests '^sync\.priority_inversion$' --targets sync_priority_inversion \
        -DBASESVC_PRIORITY_INHERITANCE=ON
}

suites=()
stage_started=0
stage_start() {
    stage_started=$SECONDS
    echo "== $1"
}
stage_end() {
    echo "== $1: $((SECONDS - stage_started)) s"
}

use_preset() {
    suites+=("$1=$PWD/build/$1")
    (
        configure_preset "$1"
        cmake --build --preset "$1" --parallel "$jobs" >/dev/null
    ) >"$work/build-$1.log" 2>&1 &
}

build_suite() {
    local name=$1 preset=$2 tests= targets=()
    shift 2
    if [ "${1:-}" = --tests ]; then
        tests=:$2
        shift 2
    fi
    if [ "${1:-}" = --targets ]; then
        read -r -a targets <<<"$2"
        targets=(--target "${targets[@]}")
        shift 2
    fi
    suites+=("$name=$PWD/build/kernel-$name$tests")
    (
        BASESVC_TREES_WITHOUT_DEBUG_INFO=1 configure_preset "$preset" -B "build/kernel-$name" "$@"
        cmake --build "build/kernel-$name" --parallel "$jobs" "${targets[@]}" >/dev/null
    ) >"$work/build-$name.log" 2>&1 &
}

# Debian's armhf kernel and busybox, fetched once into $work/guest.
fetch_guest() {
    local stamp=$work/guest/.fetched wanted="$guest_release ${guest_packages[*]}"
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
        echo "already fetched: $(cat "$stamp")"
        return
    fi
    rm -rf "$work/guest" "$work/apt"
    debian_archive_open "$work/apt" "$guest_release" armhf
    # The metapackage names the current versioned kernel package.
    local kernel
    kernel=$(debian_archive_depends linux-image-armmp-lpae | grep '^linux-image-' | head -n 1)
    debian_archive_download "$work/apt/debs" "$kernel" busybox-static
    mkdir -p "$work/guest/root"
    local deb
    for deb in "$work"/apt/debs/*.deb; do
        dpkg-deb -x "$deb" "$work/guest/root"
        echo "fetched $(basename "$deb")"
    done
    cp "$work"/guest/root/boot/vmlinuz-* "$work/guest/vmlinuz"
    rm -rf "$work/apt"
    echo "$wanted" >"$stamp"
}

# Copies a file of a test tree to the same path in the image, without its
# debugging sections (they make up most of a tree and the guest never reads
# them).
copy_stripped() {
    local source=$1 target=$work/image$1
    mkdir -p "$(dirname "$target")"
    if [ -L "$source" ] || ! "$cross-strip" --strip-debug -o "$target" "$source" 2>/dev/null; then
        cp -a "$source" "$target"
    fi
}

make_image() {
    local image=$work/image
    rm -rf "$image"
    mkdir -p "$image"/{bin,lib,guest,proc,sys,dev,tmp,etc}
    cp "$work/guest/root/bin/busybox" "$image/bin/busybox"
    find "/usr/$cross/lib" -maxdepth 1 -name '*.so*' ! -name '*san.so*' -exec cp -a {} "$image/lib/" \;
    # The host's C.UTF-8 locale, as qemu-arm's programs find it: locale data
    # of one glibc release reads the same on either architecture.
    mkdir -p "$image/usr/lib/locale"
    cp -a /usr/lib/locale/C.utf8 "$image/usr/lib/locale/"
    local tool
    for tool in run_tests set_clock; do
        "$cross-gcc" -O2 -Wall -Wextra -Werror -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64 -static \
            -o "$image/guest/$tool" "scripts/ci/arm-kernel/$tool.c"
    done
    install -m 755 scripts/ci/arm-kernel/init.sh "$image/init"
    : >"$image/suites"
    echo "$guest_jobs" >"$image/guest/jobs"
    local suite name dir tests path
    for suite in "${suites[@]}"; do
        name=${suite%%=*}
        dir=${suite#*=}
        tests=()
        if [[ $dir == *:* ]]; then
            tests=(-R "${dir#*:}")
            dir=${dir%%:*}
        fi
        dir=$(realpath "$dir")
        echo "$name: $dir${tests:+, tests matching ${tests[1]}}"
        python3 scripts/ci/arm-kernel/guest_test_list.py "$dir" "$image/guest/$name.now.list" "$work/$name.files" \
            "${tests[@]}"
        python3 scripts/ci/arm-kernel/guest_test_list.py "$dir" "$image/guest/$name.2040.list" /dev/null \
            "${tests[@]}" -E "$clockless_families" -LE stress >/dev/null
        echo "  at 2040: $(grep -c '^run$' "$image/guest/$name.2040.list" || true) of them"
        cp "$image/guest/$name.now.list" "$image/guest/$name.2040.list" "$work/"
        echo "$name" >>"$image/suites"
        # The programs, the tree's shared libraries, and the config.ini that
        # each example reads beside itself.
        while IFS= read -r path; do
            copy_stripped "$path"
        done < <(cat "$work/$name.files"; find "$dir" \( -name '*.so*' -o -name config.ini \) ! -path '*/CMakeFiles/*')
        sed -n 's/^dir //p' "$image/guest/$name.now.list" | sort -u | while IFS= read -r path; do
            mkdir -p "$image$path"
        done
    done
    (cd "$image" && find . | cpio --quiet -o -H newc) >"$work/initramfs.cpio"
    echo "initramfs: $(du -h "$work/initramfs.cpio" | cut -f1)"
}

boot_guest() {
    local console=$work/console.log
    timeout "$guest_time_limit" qemu-system-arm -M virt,highmem=off -cpu cortex-a15 -smp "$guest_cpus" -m 2048 \
        -nographic -nic none -no-reboot \
        -kernel "$work/guest/vmlinuz" -initrd "$work/initramfs.cpio" \
        -append "console=ttyAMA0 rdinit=/init panic=-1 quiet" </dev/null | tr -d '\r' >"$console" || true
    echo "console log: $console"
}

# Every test of every tree passed at both dates, and the guest got to the end.
check_results() {
    local console=$work/console.log status=0 suite name phase expected summary
    sed -n 's/^@@stage //p' "$console" | sed 's/^/guest uptime at /'
    sed -n 's/^@@skipped //p' "$console" | sed 's/^/skipped case: /'
    awk '/^@@result .* failed/ { print } /^@@output/, /^@@end/ { print }' "$console"
    for phase in now 2040; do
        for suite in "${suites[@]}"; do
            name=${suite%%=*}
            expected=$(grep -c '^run$' "$work/$name.$phase.list" || true)
            summary=$(sed -n "s/^@@summary $name@$phase: //p" "$console")
            echo "$name at $phase: ${summary:-no result}"
            case $summary in
            "$expected passed, 0 failed"*) ;;
            *) status=1 ;;
            esac
        done
    done
    if ! grep -q '^@@stage done' "$console"; then
        echo "the guest did not finish; the end of its console:"
        tail -n 60 "$console"
        status=1
    fi
    return "$status"
}

mkdir -p "$work"
# A failed stage ends the lane; builds still running in the background end
# with it.
trap 'kill $(jobs -p) 2>/dev/null || true' EXIT
lane_started=$SECONDS
if [ $# -gt 0 ]; then
    suites=("$@")
else
    stage_start "build (in the background): ${jobs} jobs per tree"
    build_started=$SECONDS
    default_suites
fi

stage_start "fetch: Debian $guest_release armhf kernel and busybox"
fetch_guest
stage_end fetch

if [ $# -eq 0 ]; then
    echo "== waiting for the builds"
    for suite in "${suites[@]}"; do
        wait -n || {
            cat "$work"/build-*.log
            exit 1
        }
    done
    echo "== build: $((SECONDS - build_started)) s"
fi

stage_start "image"
make_image
stage_end image

stage_start "boot: $guest_cpus CPUs, every tree at the current date, then at 2040-01-01"
boot_guest
stage_end boot

check_results
echo "== arm-kernel lane: $((SECONDS - lane_started)) s"
