#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build in build/PRESET into a scratch prefix, then configures,
# builds and runs the consumer project against it, once through the CMake
# package and once through pkg-config. For the armhf preset the consumer is
# cross-built with the same toolchain file and run under qemu-arm.
set -euo pipefail
cd "$(dirname "$0")/../.."

preset=$1
build=build/$preset
prefix=$PWD/build/$preset-install
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

configure_args=(-G Ninja -DCMAKE_BUILD_TYPE=Release)
run=()
if [ "$preset" = armhf ]; then
    configure_args+=(--toolchain "$PWD/cmake/arm-linux-gnueabihf.cmake")
    run=(qemu-arm -L /usr/arm-linux-gnueabihf -E "LD_LIBRARY_PATH=$prefix/lib:/lib")
else
    run=(env "LD_LIBRARY_PATH=$prefix/lib")
fi

for mode in cmake pkgconfig; do
    out=$PWD/build/$preset-consumer-$mode
    rm -rf "$out"
    if [ "$mode" = cmake ]; then
        # basesvc_DIR rather than CMAKE_PREFIX_PATH: a cross toolchain re-roots
        # prefix paths into its sysroot.
        cmake -S examples/consumer -B "$out" "${configure_args[@]}" -Dbasesvc_DIR="$prefix/lib/cmake/basesvc" >/dev/null
    else
        PKG_CONFIG_PATH="$prefix/lib/pkgconfig" PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" \
            cmake -S examples/consumer -B "$out" "${configure_args[@]}" -DCONSUMER_USE_PKGCONFIG=ON >/dev/null
    fi
    cmake --build "$out" >/dev/null
    for program in consumer_cpp consumer_c; do
        "${run[@]}" "$out/$program"
    done
    echo "consumers ($preset, $mode): built and ran"
done
