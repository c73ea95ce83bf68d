#!/usr/bin/env bash
# Generates the API reference (build/docs/html) from the public header's
# comments with Doxygen. Any warning, such as an undocumented declaration,
# fails it.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/packages.sh

require_packages doxygen
mkdir -p build/docs
doxygen docs/Doxyfile
echo "API reference: build/docs/html/index.html"
