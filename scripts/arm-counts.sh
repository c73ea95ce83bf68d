#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Counts, on 32-bit ARM, the instructions, loads and stores each main
# operation of the library costs, beside the peers an application would call
# instead, under qemu-arm with the project's own TCG plugin
# (bench/arm/count_plugin.c). Counts are exact and repeat from run to run.
#
# For each architecture it builds the library and bench/arm's programs with
# the flags the shipped library, the Debian package, is built with
# (debian/rules, cross-built by scripts/package.sh), in
# build/arm-counts/ARCH, runs every program there under the plugin and
# prints each figure per operation, with the functions it ran in.
#
#   scripts/arm-counts.sh [--check | --update] [--arch armhf|armel]... [--program NAME]...
#
# --check fails when a count rises more than 1 % above the committed
# baseline (bench/arm/baseline/ARCH.json) or a goal of bench/arm/goals.txt
# met there is missed, naming the operation, by how much and the functions
# the counts moved in. --update rewrites the baselines and the ARM section of
# docs/benchmarks.md with its plot docs/arm-counts.png, for both
# architectures; commit them as a change of their own. --arch chooses the
# architectures (default: armhf and armel), --program the programs (default:
# all, NAME as in bench/arm/NAME.cpp). ARM_COUNTS_JOBS caps the build jobs
# (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/packages.sh
. scripts/lib/arm-count-plugin.sh
. scripts/lib/debian-archive.sh

arches=()
programs=()
mode=show
while [ $# -gt 0 ]; do
    case $1 in
    --check) mode=check; shift ;;
    --update) mode=update; shift ;;
    --arch) arches+=("$2"); shift 2 ;;
    --program) programs+=("$2"); shift 2 ;;
    *) echo "usage: $0 [--check | --update] [--arch armhf|armel]... [--program NAME]..." >&2; exit 2 ;;
    esac
done
if [ "$mode" = update ] && { [ ${#arches[@]} -gt 0 ] || [ ${#programs[@]} -gt 0 ]; }; then
    echo "--update counts every program on both architectures; it takes no --arch or --program" >&2
    exit 2
fi
[ ${#arches[@]} -gt 0 ] || arches=(armhf armel)

require_packages cmake ninja-build gcc g++-arm-linux-gnueabihf g++-arm-linux-gnueabi qemu-user python3 dpkg-dev \
    debian-archive-keyring binutils gnuplot-nox
jobs=${ARM_COUNTS_JOBS:-$(build_jobs)}
out=build/arm-counts
plugin=$out/count_plugin.so
build_count_plugin "$plugin"

# The peers' ARM builds: Debian's own packages for ARCH, downloaded and
# unpacked (not installed) into build/arm-counts/peers/ARCH, once.
peer_packages=(libuv1 libuv1-dev libmimalloc2.0 libjemalloc2)
fetch_peers() {
    local arch=$1 dir=$out/peers/$1 deb
    [ -f "$dir/unpacked" ] && return 0
    rm -rf "$dir"
    debian_archive_open "$PWD/$out/apt/$arch" "$(. /etc/os-release && echo "$VERSION_CODENAME")" "$arch"
    debian_archive_download "$PWD/$dir/debs" "${peer_packages[@]}"
    for deb in "$dir"/debs/*.deb; do
        dpkg-deb -x "$deb" "$dir/root"
    done
    touch "$dir/unpacked"
}

# One of Debian's build flags (CFLAGS, ...) for ARCH, with debian/rules'
# hardening.
package_flags() {
    DEB_HOST_ARCH=$1 DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$2"
}

# The package's build: Debian's flags for the architecture (CPPFLAGS joined
# to the compiler flags, as debhelper does for CMake), build type None.
configure_tree() {
    local arch=$1 tree=$2 cppflags
    cppflags=$(package_flags "$arch" CPPFLAGS)
    CFLAGS="$(package_flags "$arch" CFLAGS) $cppflags" CXXFLAGS="$(package_flags "$arch" CXXFLAGS) $cppflags" \
        LDFLAGS="$(package_flags "$arch" LDFLAGS)" \
        cmake -S . -B "$tree" -G Ninja --toolchain "$(arm_toolchain_file "$arch")" \
        -DCMAKE_BUILD_TYPE=None -DBASESVC_BUILD_TESTS=OFF -DBASESVC_BUILD_EXAMPLES=OFF \
        -DBASESVC_BUILD_ARM_COUNTS=ON -DARM_COUNT_PEERS="$PWD/$out/peers/$arch/root" >/dev/null
}

# Runs one program under the plugin: its figures and the plugin's report go
# beside each other in RESULTS.
count_program() {
    local arch=$1 tree=$2 program=$3 results=$4
    rm -f "$results/$program.report"
    # jemalloc needs static TLS room when loaded after start-up.
    qemu-arm -L "$(arm_sysroot "$arch")" -E LD_LIBRARY_PATH="/lib:$PWD/$out/peers/$arch/root/usr/lib/$(arm_triple "$arch")" \
        -E GLIBC_TUNABLES=glibc.rtld.optional_static_tls=4096 \
        -plugin "$plugin,out=$PWD/$results/$program.report" \
        "$tree/bench/arm/arm_count_$program" >"$results/$program.figures"
}

# Builds ARCH's tree and counts its programs into build/arm-counts/ARCH/results.
count_arch() {
    local arch=$1 tree=$out/$1 results=$out/$1/results names program binary pids pid
    fetch_peers "$arch"
    configure_tree "$arch" "$tree"
    cmake --build "$tree" --parallel "$jobs" >/dev/null
    mkdir -p "$results"
    rm -f "$results"/*.figures "$results"/*.report
    names=("${programs[@]}")
    if [ ${#names[@]} -eq 0 ]; then
        for binary in "$tree"/bench/arm/arm_count_*; do
            names+=("${binary##*/arm_count_}")
        done
    fi
    pids=()
    for program in "${names[@]}"; do
        count_program "$arch" "$tree" "$program" "$results" &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do
        wait "$pid" || { echo "arm-counts: a program failed on $arch (see $results)" >&2; return 1; }
    done
}

status=0
docs_results=()
for arch in "${arches[@]}"; do
    count_arch "$arch"
    results=$out/$arch/results
    echo "== $arch"
    python3 bench/arm/arm_counts.py show "$results"
    case $mode in
    check)
        python3 bench/arm/arm_counts.py check "$results" "bench/arm/baseline/$arch.json" bench/arm/goals.txt \
            --label "$arch" || status=1
        ;;
    update)
        mkdir -p bench/arm/baseline
        python3 bench/arm/arm_counts.py baseline "$results" "bench/arm/baseline/$arch.json" bench/arm/goals.txt
        docs_results+=("$arch=$results")
        ;;
    esac
done
if [ "$mode" = update ]; then
    python3 bench/arm/arm_counts.py docs bench/arm/goals.txt docs/benchmarks.md docs/arm-counts.png "${docs_results[@]}"
    echo "rewrote bench/arm/baseline/ and the ARM section of docs/benchmarks.md; commit them on their own"
fi
exit "$status"
