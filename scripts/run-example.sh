#!/usr/bin/env bash
# Builds the library (release) and runs the example device application.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/packages.sh

require_packages cmake ninja-build g++

cmake --preset release
cmake --build --preset release --parallel "$(build_jobs)"
./build/release/examples/device_app
