#!/usr/bin/env bash
# Runs every test: installs what is missing, checks formatting, then builds
# and runs the suite on the host with gcc and clang, and cross-built for
# 32-bit ARM under qemu-arm; the host and ARM builds are also installed and
# linked into the consumer project. Any failure stops the run with a non-zero
# exit.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/packages.sh

require_packages cmake ninja-build g++ clang clang-format googletest pkgconf \
    g++-arm-linux-gnueabihf qemu-user

jobs=$(build_jobs)

echo "== formatting"
git ls-files -z -- '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

run_preset() {
    local preset=$1
    echo "== $preset: build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" --parallel "$jobs"
    echo "== $preset: tests"
    ctest --preset "$preset" --parallel "$jobs"
}

run_preset debug
bash scripts/check-consumers.sh debug
echo "== debug: example application"
./build/debug/examples/device_app
run_preset clang
run_preset armhf
bash scripts/check-consumers.sh armhf
echo "== armhf: example application under qemu-arm"
qemu-arm -L /usr/arm-linux-gnueabihf build/armhf/examples/device_app

echo "== all suites passed"
