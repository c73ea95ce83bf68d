#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every test. It installs what is missing, checks formatting and that
# every source file carries its licence line, then runs these lanes side by
# side (each with a log in build/lanes/):
#  - host: the suite (gcc), the installed library in the consumer project,
#    the example application, the suite again under valgrind memcheck, and a
#    check under strace that no timed wait has a wall-clock deadline;
#  - pi: the suite again with every library mutex inheriting priority
#    (BASESVC_PRIORITY_INHERITANCE), the priority-inversion test included;
#  - asan, tsan: the suite (clang) under AddressSanitizer + UBSan and under
#    ThreadSanitizer, with the stress tests at full length;
#  - armhf: the suite cross-built and run under qemu-arm, the consumers and
#    the example application, then the CPU profiles: the armhf suite on
#    Cortex-A7/A8/A9/A15 and the armel (ARMv5TE soft-float) suite on
#    ARM926/ARM1176;
#  - armhf-time: the suite built against the Debian 11 userland and run on
#    it, and the suite built as 64-bit-time consumers;
#  - arm-kernel: the armhf and armhf-t64 suites on a booted 32-bit ARM
#    kernel under qemu-system-arm, at the current date and at 2040-01-01;
#  - packages: the Debian packages for the host and cross for armhf, checked
#    with lintian and against the symbols file;
#  - readme-cross: the README's cross-build commands, exactly as written;
#  - cpp-dialects: the C++ layer's tests and example built with
#    -fno-exceptions, -fno-rtti and both, on the host and for armhf;
#  - fuzz: a short run of every fuzz target;
#  - bench: one quick pass of the benchmarks (it proves they build and run;
#    its figures mean nothing);
#  - docs: the API reference build, which fails on any undocumented entry.
# Any failing lane fails the run with a non-zero exit.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/packages.sh

# Everything every lane needs, installed once up front: lanes running side by
# side must not race for the package manager's lock.
require_packages cmake ninja-build g++ clang clang-format googletest pkgconf \
    g++-arm-linux-gnueabihf qemu-user valgrind strace libclang-rt-14-dev doxygen \
    python3 curl gnuplot-nox libbenchmark-dev libuv1-dev libevent-dev libmimalloc-dev libjemalloc-dev rt-tests \
    g++-arm-linux-gnueabi binutils-arm-linux-gnueabihf debian-archive-keyring \
    dpkg-dev debhelper lintian fakeroot crossbuild-essential-armhf qemu-system-arm cpio

jobs=$(build_jobs)
export BASESVC_STRESS_SECONDS=10
# Half as many lanes as cores keeps the timed tests away from a starved CPU;
# never fewer than two, so a small machine still overlaps a build with a run.
LANES_MAX=$((jobs / 2 > 2 ? jobs / 2 : 2))
. scripts/lib/lanes.sh

run_preset() {
    local preset=$1
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" --parallel "$jobs"
    ctest --preset "$preset" --parallel "$jobs"
}

host_lane() {
    run_preset debug
    bash scripts/ci/check-consumers.sh debug
    ./build/debug/examples/device_app --seconds 2
    bash scripts/ci/valgrind-suite.sh build/debug
    bash scripts/ci/check-monotonic-waits.sh build/debug
}

asan_lane() {
    run_preset asan
    ./build/asan/examples/device_app --seconds 2
}

armhf_lane() {
    run_preset armhf
    bash scripts/ci/check-consumers.sh armhf
    qemu-arm -L /usr/arm-linux-gnueabihf -E LD_LIBRARY_PATH=/lib build/armhf/examples/device_app --seconds 2
    # Reuses build/armhf, so it runs in this lane, after the build.
    bash scripts/ci/cpu-profiles.sh
}

packages_lane() {
    bash scripts/package.sh
    bash scripts/package.sh armhf
}

echo "== formatting and licence lines"
git ls-files -z -- '*.c' '*.cpp' '*.h' '*.hpp' | xargs -0 clang-format --dry-run --Werror
bash scripts/ci/check-spdx.sh

echo "== lanes (at most $LANES_MAX at a time, $jobs build jobs each)"
# Longest first, so the slowest lane never starts last.
lane armhf armhf_lane
lane host host_lane
lane armhf-time bash scripts/ci/armhf-time.sh
lane arm-kernel bash scripts/ci/arm-kernel.sh
lane tsan run_preset tsan
lane asan asan_lane
lane pi run_preset pi
lane packages packages_lane
lane fuzz bash scripts/fuzz.sh
lane readme-cross bash scripts/ci/readme-cross.sh
lane cpp-dialects bash scripts/ci/cpp-dialects.sh
lane bench bash scripts/bench.sh --quick
lane arm-counts bash scripts/ci/arm-counts.sh
lane docs bash scripts/docs.sh
wait_lanes

echo "== all suites passed"
