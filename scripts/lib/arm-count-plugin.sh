# SPDX-License-Identifier: MIT
# Sourced by the scripts that count instructions on ARM under qemu-arm.
#
#   build_count_plugin OUT   builds bench/arm's qemu plugin into OUT (a host
#                            shared object), if it is older than its sources
#   arm_toolchain_file ARCH  the CMake toolchain file of ARCH (armhf, armel)
#   arm_triple ARCH          its GNU triple
#   arm_cc ARCH              its cross C compiler and CPU flags
#   arm_sysroot ARCH         its sysroot, where qemu-arm finds the guest's
#                            libraries

count_plugin_sources=(bench/arm/count_plugin.c bench/arm/symbols.c bench/arm/elf_symbols.c)

build_count_plugin() {
    local out=$1 root
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    local sources=("${count_plugin_sources[@]/#/$root/}") newer=0 source
    for source in "${sources[@]}" "$root"/bench/arm/*.h; do
        [ "$source" -nt "$out" ] && newer=1
    done
    [ -f "$out" ] && [ "$newer" = 0 ] && return 0
    mkdir -p "$(dirname "$out")"
    cc -std=c11 -D_GNU_SOURCE -O2 -g -fPIC -shared -Wall -Wextra -Werror -pthread -o "$out.tmp" "${sources[@]}"
    mv "$out.tmp" "$out"
}

arm_toolchain_file() {
    local root
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    case $1 in
    armhf) echo "$root/cmake/arm-linux-gnueabihf.cmake" ;;
    armel) echo "$root/cmake/arm-linux-gnueabi.cmake" ;;
    *) return 1 ;;
    esac
}

arm_triple() {
    local file
    file=$(arm_toolchain_file "$1") || return 1
    sed -n 's/^set(BASESVC_ARM_TRIPLE \(.*\))$/\1/p' "$file"
}

arm_cc() {
    local file triple
    file=$(arm_toolchain_file "$1") || return 1
    triple=$(arm_triple "$1")
    echo "$triple-gcc $(sed -n 's/^set(BASESVC_ARM_CPU_FLAGS "\(.*\)")$/\1/p' "$file")"
}

arm_sysroot() {
    echo "/usr/$(arm_triple "$1")"
}
