#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian binary packages libbasesvc0 (the stripped shared
# library), its -dbgsym companion (the split-off debug information),
# libbasesvc-dev (headers, static library, pkg-config module, CMake package,
# manual pages) and libbasesvc-doc (the HTML reference), then checks the
# library package's dependencies and the pkg-config module, and runs
# lintian, which must report no error.
#
#   scripts/package.sh [-j N]          for the build machine's architecture
#   scripts/package.sh [-j N] armhf    cross-built for armhf (dpkg-buildpackage -a)
#
# N jobs build and run the suite (default CMAKE_BUILD_PARALLEL_LEVEL, else
# every CPU).
#
# The packages are built from the checkout's tracked files copied into a
# scratch directory, so neither untracked files nor earlier builds leak in,
# and land in build/packages/<arch>/. The host build runs the suite on the
# packaged build (DEB_BUILD_OPTIONS=nocheck skips it); a cross build cannot
# run it and never does. Run as root, it installs the build dependencies
# with apt-get.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/packages.sh

if [ "${1:-}" = -j ]; then
    export CMAKE_BUILD_PARALLEL_LEVEL=$2
    shift 2
fi
build_arch=$(dpkg --print-architecture)
host_arch=${1:-$build_arch}
# The suite's tests run side by side too; CTest reads this through
# debhelper's "ninja test".
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(build_jobs)}
export DEBIAN_FRONTEND=noninteractive

require_packages dpkg-dev debhelper lintian fakeroot
profiles=()
if [ "$host_arch" != "$build_arch" ]; then
    # The cross compiler and its sysroot; the host architecture itself is
    # not added, see debian/rules.
    profiles=(nocheck)
    export DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}"
    require_packages "crossbuild-essential-$host_arch"
fi
# -Pnocheck for a cross build, which cannot run the suite; nothing otherwise.
profile_args=("${profiles[@]/#/-P}")
if ! dpkg-checkbuilddeps -a"$host_arch" "${profile_args[@]}" >/dev/null 2>&1; then
    # Every build dependency is a tool that runs on the build machine.
    install_deps=(apt-get -o DPkg::Lock::Timeout=600 build-dep -y -q "${profile_args[@]}" ./)
    [ "$(id -u)" -eq 0 ] || { echo "Install the build dependencies: sudo ${install_deps[*]}" >&2; exit 1; }
    "${install_deps[@]}"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$work" --one-top-level=basesvc
# The version is set once, in CMakeLists.txt; the package must carry it.
project_version=$(sed -n 's/^project(basesvc VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package_version=$(dpkg-parsechangelog -l debian/changelog -S Version)
if [ "$project_version" != "$package_version" ]; then
    echo "debian/changelog has version $package_version, CMakeLists.txt $project_version" >&2
    exit 1
fi

(cd "$work/basesvc" && dpkg-buildpackage -b -us -uc -a"$host_arch" "${profile_args[@]}" -j"$(build_jobs)")

out=build/packages/$host_arch
rm -rf "$out"
mkdir -p "$out"
mv "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out"/
# The symbols file records the interface. dpkg-gensymbols lets a release
# drop the symbols that it lists first, so the library is checked against
# the file the way the next release's build will check it: then a listed
# symbol missing from the library fails, as an ABI break.
check_root=$work/symbols-check
dpkg-deb -x "$out"/libbasesvc0_*.deb "$check_root"
dpkg-gensymbols -c2 -plibbasesvc0 -a"$host_arch" -P"$check_root" -v"$package_version+next" \
    -e"$(echo "$check_root"/usr/lib/*/libbasesvc.so.0.*)"
# The C library dependency is what the library needs, not what the build
# machine or the cross sysroot happens to have.
bash scripts/ci/check-package-depends.sh "$out"/libbasesvc0_*.deb
# The building guide states the C library the device needs for the armhf
# build: the one the armhf package asks for.
if [ "$host_arch" = armhf ]; then
    needed=$(dpkg-deb -f "$out"/libbasesvc0_*.deb Depends | sed -n 's/.*libc6 (>= \([0-9.]*\)).*/\1/p')
    if ! tr '\n' ' ' <docs/building.md | grep -q "The \`armhf\` build needs glibc $needed or later"; then
        echo "docs/building.md does not say that the armhf build needs glibc $needed, which its package asks for" >&2
        exit 1
    fi
fi
# The pkg-config module names /usr and plain paths below it: a detour
# through ".." would hide from pkg-config that -I/usr/include is the
# compiler's own directory.
dev_root=$work/dev-check
dpkg-deb -x "$out"/libbasesvc-dev_*.deb "$dev_root"
pc_paths=$(grep -E '^(prefix|libdir|includedir)=' "$dev_root"/usr/lib/*/pkgconfig/basesvc.pc)
if ! grep -qx 'prefix=/usr' <<<"$pc_paths" || grep -q '\.\.' <<<"$pc_paths"; then
    echo "basesvc.pc of libbasesvc-dev has unnormalised paths:" >&2
    echo "$pc_paths" >&2
    exit 1
fi
# Installed, every exported name opens its family's manual page and every
# class of the C++ layer its own, and the config.ini checker has its page.
python3 scripts/check-man-pages.py "$dev_root"/usr/share/man/man3 "$work"/basesvc/build/docs/xml \
    tests/abi/exports include/basesvc.hpp
tools_root=$work/tools-check
dpkg-deb -x "$out"/basesvc-tools_*.deb "$tools_root"
test -x "$tools_root"/usr/bin/basesvc-config-check
test -f "$tools_root"/usr/share/man/man1/basesvc-config-check.1.gz
# A version still in the making carries the distribution UNRELEASED (held in
# step with CHANGELOG.md by the docs.changelogs test), which lintian reports
# for an upload; these packages are no upload.
lintian --fail-on error --suppress-tags unreleased-changes "$out"/*.changes
echo "packages for $host_arch in $out:"
ls "$out"
