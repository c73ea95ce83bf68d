#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: fetch-compat-sysroot.sh DEST
#
# Lays out in DEST the Debian 11 (bullseye) armhf userland that long-lived
# devices run: glibc 2.31, libstdc++ and libgcc of GCC 10, the kernel headers.
# The compat build compiles against it and its tests run under qemu-arm with
# it as their root.
#
# The packages come from the Debian mirror that this machine's own apt
# sources name (scripts/lib/debian-archive.sh). The work is done once: a
# complete DEST carries a stamp listing what it holds, and a later call with
# the same list returns at once.
set -euo pipefail
. "$(dirname "$0")/lib/debian-archive.sh"

dest=${1:?usage: fetch-compat-sysroot.sh DEST}
release=bullseye
arch=armhf
packages=(libc6 libc6-dev libstdc++6 libgcc-s1 linux-libc-dev libstdc++-10-dev libgcc-10-dev)

stamp=$dest/.fetched
# Names what a complete DEST holds; a change here lays DEST out anew.
wanted="$release $arch merged-usr ${packages[*]}"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
    exit 0
fi

mkdir -p "$(dirname "$dest")"
exec 9>"$dest.lock"
flock 9
# Another configure may have finished the work while this one waited.
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
    exit 0
fi

work=$(mktemp -d "$dest.work.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "fetch-compat-sysroot: $release $arch userland into $dest"
debian_archive_open "$work" "$release" "$arch"
debian_archive_download "$work/debs" "${packages[@]}"

rm -rf "$dest"
mkdir -p "$work/root"
for deb in "$work"/debs/*.deb; do
    dpkg-deb -x "$deb" "$work/root"
done
# Library links that point to absolute paths would resolve on the host: make
# them relative to their own directory so they stay inside the sysroot.
find "$work/root" -type l -lname '/*' -print0 |
    while IFS= read -r -d '' link; do
        target=$(readlink "$link")
        ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$work/root$target")" "$link"
    done
# qemu-arm looks for each file the guest opens in DEST first and then on the
# host, so a library missing from DEST at the path the guest's loader tries
# would come from the host's own armhf packages, if it has any. Merging /lib
# into /usr/lib (as current Debian does) puts every library at each path the
# loader tries, and a cache of DEST's own keeps the loader from reading the
# host's, which lists the host's libraries.
cp -a "$work/root/lib/." "$work/root/usr/lib/"
rm -rf "$work/root/lib"
ln -s usr/lib "$work/root/lib"
echo 'include /etc/ld.so.conf.d/*.conf' >"$work/root/etc/ld.so.conf"
ldconfig -r "$work/root"
mv "$work/root" "$dest"
echo "$wanted" >"$stamp"
