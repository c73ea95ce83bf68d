# SPDX-License-Identifier: MIT
# Sourced by the scripts in scripts/. require_packages PKG... makes sure the
# Debian packages are installed: as root it installs what is missing with
# apt-get; otherwise it names the missing packages and fails. build_jobs
# says how many jobs a build or a test run may start.

package_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

require_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        package_installed "$pkg" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing Debian packages: ${missing[*]}" >&2
        echo "Install them with: sudo apt-get install ${missing[*]}" >&2
        return 1
    fi
    echo "Installing Debian packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # Wait for another package manager run to finish rather than fail at once.
    apt-get -o DPkg::Lock::Timeout=600 update -q &&
        apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
}

# Parallelism for builds and test runs: CMAKE_BUILD_PARALLEL_LEVEL, as CMake
# itself honours it, else every CPU this process may use. A script's -j N
# sets that variable.
build_jobs() {
    if [ -n "${CMAKE_BUILD_PARALLEL_LEVEL:-}" ]; then
        echo "$CMAKE_BUILD_PARALLEL_LEVEL"
    else
        nproc 2>/dev/null || echo 2
    fi
}
