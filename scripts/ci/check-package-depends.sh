#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/ci/check-package-depends.sh LIBRARY_DEB
#
# Fails unless the shared-library package asks for the C library that its
# library needs and no newer one: the Depends entry on libc6 must be
# ">= x.y" for the highest GLIBC_x.y version the library references (the
# dynamic loader refuses an older one, and a newer one keeps the package off
# device userlands that would load it). Any C++ runtime dependency left must
# be versioned too, and no name of a cross-build package (<name>:<arch>,
# <name>-<arch>-cross) may remain.
set -euo pipefail

deb=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work"
depends=$(dpkg-deb -f "$deb" Depends)

needed_glibc=$(for library in "$work"/usr/lib/*/libbasesvc.so.*.*; do
    readelf --version-info --wide "$library" | sed -n '/Version needs section/,$p' |
        sed -n 's/.*Name: GLIBC_\([0-9][0-9.]*\) .*/\1/p'
done | sort -uV | tail -n 1)
if [ -z "$needed_glibc" ]; then
    echo "$deb: its library references no GLIBC_x.y version" >&2
    exit 1
fi

failures=()
libc_entry=$(tr ',' '\n' <<<"$depends" | sed -n 's/^ *\(libc6 .*\)$/\1/p')
[ "$libc_entry" = "libc6 (>= $needed_glibc)" ] ||
    failures+=("the library needs GLIBC_$needed_glibc, so libc6 (>= $needed_glibc), but it depends on '${libc_entry:-nothing}'")
while read -r entry; do
    [ -n "$entry" ] || continue
    [[ $entry == *"("* ]] || failures+=("unversioned dependency '$entry'")
done < <(tr ',' '\n' <<<"$depends" | sed -n 's/^ *\(lib\(stdc++\|gcc-s\)[^ ]*.*\)$/\1/p')
if grep -Eq '[a-z0-9+.-]:[a-z]|-cross\b' <<<"$depends"; then
    failures+=("a cross-build package name is left")
fi

if [ ${#failures[@]} -gt 0 ]; then
    echo "$deb: Depends: $depends" >&2
    printf '  %s\n' "${failures[@]}" >&2
    exit 1
fi
echo "$(basename "$deb"): Depends: $depends (needs GLIBC_$needed_glibc)"
