#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every test. It installs what is missing, checks formatting and that
# every source file carries its licence line, then runs the lanes below side
# by side, each with its log in build/lanes/. Any failing lane fails the run
# with a non-zero exit. docs/testing.md has the lanes' times.
#
#   scripts/test.sh [-j N]   N build jobs per lane (default
#                            CMAKE_BUILD_PARALLEL_LEVEL, else every CPU)
#
# The lanes, in the order they start (the longest chain of work first); a
# lane marked "after" starts once those lanes have passed, because it runs
# what they built:
#
#   lane          builds               runs                        catches
#   armhf         armhf                suite on Cortex-A7 (whole)  faults on the device ABI (32-bit
#                                      and A8 (no clock waits, no  time_t, long, alignment), code
#                                      stress) under qemu-arm,     beyond the ARMv7-A profile;
#                                      consumers, example app      installed CMake/pkg-config use
#   armhf-t64     armhf-t64            suite (no stress) under     faults of 64-bit-time consumers
#                                      qemu-arm
#   host          debug (gcc)          suite, consumers, example   logic faults; memory errors and
#                                      app, suite under valgrind,  leaks (valgrind); timed waits on
#                                      strace of timed waits       the wall clock
#   arm-kernel    armhf-pi (one test)  armhf and armhf-t64 trees   what only a 32-bit ARM kernel
#     after armhf, armhf-t64           on a booted ARM kernel,     answers: its system calls,
#                                      now and at 2040-01-01       futexes, clock past 2038
#   armhf-compat  armhf-compat         suite and example app on    symbol versions past glibc 2.31,
#                                      the Debian 11 userland      older-userland behaviour
#   armel         armel                suite on ARM926 under       ARMv5TE faults: no unaligned
#                                      qemu-arm                    access, soft float, libatomic
#   packages      Debian packages      host package's suite,       packaging, symbols file, library
#                 (host, armhf)        lintian, symbols check      dependencies, hardened build
#   tsan          tsan (clang)         suite under ThreadSanitizer data races, lock order
#   asan          asan (clang)         suite and example app under memory errors, undefined
#                                      AddressSanitizer + UBSan    behaviour
#   pi            pi (gcc)             suite with every library    faults of priority-inheriting
#                                      mutex inheriting priority   mutexes; bounded inversion
#                                      (less two stress tests of
#                                      code without mutexes)
#   cpp-dialects  debug in three       C++ layer's tests and       C++ layer needing exceptions
#                 dialects, armhf      example                     or RTTI
#                 with both off
#   fuzz          fuzz (clang)         each fuzz target 20 s       parser faults on odd input
#   readme-cross  armhf-release        the guide's cross-build     docs' commands out of date;
#                                      commands as written         unstripped device library
#   bench         bench, bench-pi      every benchmark once        benchmarks that no longer build
#                                                                  or run (figures mean nothing)
#   arm-counts    armhf, armel with    every operation under a     an operation that costs more
#                 the package's flags  counting qemu-arm plugin    instructions than its baseline
#   docs          API reference        Doxygen, coverage check     undocumented exports
#
# Every lane's compiler calls go through ccache, with a cache in
# build/ccache shared by all trees: trees that compile the same file with the
# same flags (the pi tree's tests are the debug tree's, the dialect trees'
# library and GoogleTest are the debug and armhf trees') compile it once.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/packages.sh
. scripts/lib/presets.sh

while [ $# -gt 0 ]; do
    case $1 in
    -j)
        export CMAKE_BUILD_PARALLEL_LEVEL=$2
        shift 2
        ;;
    *)
        echo "usage: scripts/test.sh [-j N]" >&2
        exit 2
        ;;
    esac
done

# Everything every lane needs, installed once up front: lanes running side by
# side must not race for the package manager's lock.
require_packages cmake ninja-build g++ clang clang-format googletest pkgconf \
    g++-arm-linux-gnueabihf qemu-user valgrind strace libclang-rt-14-dev doxygen \
    python3 curl gnuplot-nox libbenchmark-dev libuv1-dev libevent-dev libmimalloc-dev libjemalloc-dev rt-tests \
    g++-arm-linux-gnueabi binutils-arm-linux-gnueabihf debian-archive-keyring \
    dpkg-dev debhelper lintian fakeroot crossbuild-essential-armhf qemu-system-arm cpio ccache

jobs=$(build_jobs)
export BASESVC_STRESS_SECONDS=10
# Paths below the checkout are hashed relative to it and the build tree's own
# path not at all, so that trees in different directories share entries.
export CCACHE_DIR=$PWD/build/ccache CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true CCACHE_MAXSIZE=5G
# The tests share a precompiled GoogleTest header; ccache caches the
# compiles that use it only when told to trust the header's fresh file
# times and not to look for its macros.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
# On a miss, take the headers from the compiler's own dependency output
# instead of running the preprocessor once more (a tenth of a build).
export CCACHE_DEPEND=true
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
export BASESVC_TREES_WITHOUT_DEBUG_INFO=1
# Half as many lanes as cores keeps the timed tests away from a starved CPU;
# never fewer than two, so a small machine still overlaps a build with a run.
LANES_MAX=$((jobs / 2 > 2 ? jobs / 2 : 2))
. scripts/lib/lanes.sh

# run_preset PRESET [ctest arguments...]
run_preset() {
    local preset=$1
    shift
    configure_preset "$preset"
    cmake --build --preset "$preset" --parallel "$jobs"
    ctest --preset "$preset" --parallel "$jobs" "$@"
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
    bash scripts/ci/cpu-profiles.sh armhf
    bash scripts/ci/check-consumers.sh armhf
    QEMU_CPU=cortex-a7 qemu-arm -L /usr/arm-linux-gnueabihf -E LD_LIBRARY_PATH=/lib build/armhf/examples/device_app \
        --seconds 2
}

packages_lane() {
    bash scripts/package.sh
    bash scripts/package.sh armhf
}

echo "== formatting, licence lines and lane tables"
git ls-files -z -- '*.c' '*.cpp' '*.h' '*.hpp' | xargs -0 clang-format --dry-run --Werror
bash scripts/ci/check-spdx.sh
bash scripts/ci/check-lane-table.sh

echo "== lanes (at most $LANES_MAX at a time, $jobs build jobs each)"
lane armhf armhf_lane
lane armhf-t64 bash scripts/ci/armhf-time.sh armhf-t64
lane host host_lane
lane arm-kernel --after armhf,armhf-t64 bash scripts/ci/arm-kernel.sh
lane armhf-compat bash scripts/ci/armhf-time.sh armhf-compat
lane armel bash scripts/ci/cpu-profiles.sh armel
lane packages packages_lane
lane tsan run_preset tsan
lane asan asan_lane
# The file and arena code takes no mutex, so their stress tests would
# repeat the host lane's run of them.
lane pi run_preset pi --exclude-regex '^(io\.dir_remove_swap|mem\.arena_stress)$'
lane cpp-dialects bash scripts/ci/cpp-dialects.sh
lane fuzz bash scripts/fuzz.sh
lane readme-cross bash scripts/ci/readme-cross.sh
lane bench bash scripts/bench.sh --quick
lane arm-counts bash scripts/ci/arm-counts.sh
lane docs bash scripts/docs.sh
run_lanes

echo "== all suites passed"
