#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the library (release) and runs the example device application.
#
#   scripts/run-example.sh [-j N]   N build jobs (default
#                                   CMAKE_BUILD_PARALLEL_LEVEL, else every CPU)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/packages.sh

if [ "${1:-}" = -j ]; then
    export CMAKE_BUILD_PARALLEL_LEVEL=$2
fi

require_packages cmake ninja-build g++

cmake --preset release
cmake --build --preset release --parallel "$(build_jobs)"
# A few seconds of the service; without --seconds it runs until SIGTERM or
# SIGINT.
./build/release/examples/device_app --seconds 3
