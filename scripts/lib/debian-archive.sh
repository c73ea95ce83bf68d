# SPDX-License-Identifier: MIT
# Sourced by the scripts that lay out another Debian release or architecture
# than the host's (the compat userland, the booted ARM guest). Packages come
# from the Debian mirror that this machine's own apt sources name, fetched
# with apt-get in a private state directory, so the machine's package state
# is never touched and no architecture is added to it.
#
#   debian_archive_open WORK RELEASE ARCH   private apt state in WORK, updated
#   debian_archive_depends PKG              the packages PKG depends on
#   debian_archive_download DIR PKG...      the .deb files of PKG... into DIR
#
# The last two use the archive opened last.

debian_archive_keyring=/usr/share/keyrings/debian-archive-keyring.gpg
debian_archive_options=()

# The URI of the main Debian archive among the host's sources: the entry for
# the host's own release (not its -security or -updates suites). Both the
# one-line and the deb822 formats are read.
debian_host_mirror() {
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

debian_archive_open() {
    local work=$1 release=$2 arch=$3 mirror
    mirror=$(debian_host_mirror)
    if [ -z "$mirror" ]; then
        echo "debian-archive: no Debian mirror found in the apt sources" >&2
        return 1
    fi
    mkdir -p "$work/state/lists/partial" "$work/cache/archives/partial" "$work/sources.d"
    touch "$work/state/status"
    echo "deb [arch=$arch signed-by=$debian_archive_keyring] $mirror $release main" >"$work/sources.list"
    debian_archive_options=(
        -o "Dir::State=$work/state"
        -o "Dir::State::status=$work/state/status"
        -o "Dir::Cache=$work/cache"
        -o "Dir::Etc::SourceList=$work/sources.list"
        -o "Dir::Etc::SourceParts=$work/sources.d"
        -o "APT::Architecture=$arch"
        -o "APT::Architectures=$arch"
        -o "APT::Sandbox::User=root"
    )
    apt-get "${debian_archive_options[@]}" -q update >/dev/null
}

debian_archive_depends() {
    apt-cache "${debian_archive_options[@]}" depends --no-recommends --no-suggests "$1" |
        awk '$1 == "Depends:" { print $2 }'
}

debian_archive_download() {
    local dir=$1
    shift
    mkdir -p "$dir"
    (cd "$dir" && apt-get "${debian_archive_options[@]}" -q download "$@" >/dev/null)
}
