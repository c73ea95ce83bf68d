#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Generates the API reference (build/docs/html) from the public headers'
# comments with Doxygen. Any warning, such as an undocumented declaration,
# fails it, and so does an exported symbol of tests/abi/exports/ that has no
# documented entry (checked on Doxygen's XML output, build/docs/xml).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/packages.sh

require_packages doxygen python3 binutils
# A fresh tree, so that no page of an entry since removed can pass the check.
rm -rf build/docs
mkdir -p build/docs
doxygen docs/Doxyfile
python3 scripts/check-doc-coverage.py build/docs/xml tests/abi/exports
echo "API reference: build/docs/html/index.html"
