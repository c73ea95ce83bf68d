#!/usr/bin/env bash
# Runs every test: installs what is missing, checks formatting, then
#  - host (gcc): the suite, the installed library in the consumer project, the
#    example application, the suite again under valgrind memcheck, and a check
#    under strace that no timed wait has a wall-clock deadline;
#  - host (clang): the suite under AddressSanitizer + UBSan and under
#    ThreadSanitizer, with the stress tests at full length;
#  - armhf: the suite cross-built and run under qemu-arm, the consumers and
#    the example application;
#  - a short run of every fuzz target, one quick pass of the benchmarks (it
#    proves they build and run; its figures mean nothing), and the API
#    reference build.
# Any failure stops the run with a non-zero exit.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/packages.sh

require_packages cmake ninja-build g++ clang clang-format googletest pkgconf \
    g++-arm-linux-gnueabihf qemu-user valgrind strace libclang-rt-14-dev doxygen

jobs=$(build_jobs)
stress_seconds=10

step() {
    echo
    echo "== $*"
}

run_preset() {
    local preset=$1
    step "$preset: build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" --parallel "$jobs"
    step "$preset: tests"
    ctest --preset "$preset" --parallel "$jobs"
}

step "formatting"
git ls-files -z -- '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

run_preset debug
step "debug: consumers of the installed library"
bash scripts/check-consumers.sh debug
step "debug: example application"
./build/debug/examples/device_app
step "debug: valgrind memcheck"
bash scripts/valgrind-suite.sh build/debug
step "debug: no timed wait on the wall clock (strace)"
bash scripts/check-monotonic-waits.sh build/debug

BASESVC_STRESS_SECONDS=$stress_seconds run_preset asan
step "asan: example application"
./build/asan/examples/device_app
BASESVC_STRESS_SECONDS=$stress_seconds run_preset tsan

run_preset armhf
step "armhf: consumers of the installed library"
bash scripts/check-consumers.sh armhf
step "armhf: example application under qemu-arm"
qemu-arm -L /usr/arm-linux-gnueabihf build/armhf/examples/device_app

step "fuzz: short run of every target"
bash scripts/fuzz.sh

step "benchmarks: build and run each scenario once"
bash scripts/bench.sh --quick

step "API reference"
bash scripts/docs.sh

step "all suites passed"
