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
# sources name, fetched with apt-get in a private state directory, so the
# machine's package state is never touched. The work is done once: a complete
# DEST carries a stamp listing what it holds, and a later call with the same
# list returns at once.
set -euo pipefail

dest=${1:?usage: fetch-compat-sysroot.sh DEST}
release=bullseye
arch=armhf
packages=(libc6 libc6-dev libstdc++6 libgcc-s1 linux-libc-dev libstdc++-10-dev libgcc-10-dev)
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

stamp=$dest/.fetched
# Names what a complete DEST holds; a change here lays DEST out anew.
wanted="$release $arch merged-usr ${packages[*]}"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
    exit 0
fi

# The URI of the main Debian archive among the host's sources: the entry for
# the host's own release (not its -security or -updates suites). Both the
# one-line and the deb822 formats are read.
host_mirror() {
    local codename
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    awk -v codename="$codename" '
        function flush() {
            if (uris != "" && suite_matches && is_deb) { print uris; uris = ""; exit }
            uris = ""; suite_matches = 0; is_deb = 0
        }
        FNR == 1 { flush() }
        FILENAME ~ /\.list$/ && $1 == "deb" {
            n = 2
            if ($2 ~ /^\[/) { while ($n !~ /\]$/) n++; n++ }
            if ($(n + 1) == codename) { print $n; exit }
        }
        FILENAME ~ /\.sources$/ {
            if ($0 ~ /^[ \t]*$/) flush()
            if ($1 == "URIs:") uris = $2
            if ($1 == "Suites:") for (i = 2; i <= NF; i++) if ($i == codename) suite_matches = 1
            if ($1 == "Types:") for (i = 2; i <= NF; i++) if ($i == "deb") is_deb = 1
        }
        END { flush() }
    ' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list /etc/apt/sources.list 2>/dev/null | head -n 1
}

mirror=$(host_mirror)
if [ -z "$mirror" ]; then
    echo "fetch-compat-sysroot: no Debian mirror found in the apt sources" >&2
    exit 1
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
mkdir -p "$work/state/lists/partial" "$work/cache/archives/partial" "$work/sources.d" "$work/debs"
touch "$work/state/status"
echo "deb [arch=$arch signed-by=$keyring] $mirror $release main" >"$work/sources.list"

apt_options=(
    -o "Dir::State=$work/state"
    -o "Dir::State::status=$work/state/status"
    -o "Dir::Cache=$work/cache"
    -o "Dir::Etc::SourceList=$work/sources.list"
    -o "Dir::Etc::SourceParts=$work/sources.d"
    -o "APT::Architecture=$arch"
    -o "APT::Architectures=$arch"
    -o "APT::Sandbox::User=root"
)
echo "fetch-compat-sysroot: $release $arch userland into $dest"
apt-get "${apt_options[@]}" -q update >/dev/null
(cd "$work/debs" && apt-get "${apt_options[@]}" -q download "${packages[@]}" >/dev/null)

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
