#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Generates the API reference from the public headers' comments with
# Doxygen: HTML in build/docs/html and the section-3 manual pages to install
# in build/docs/man3 (picked by scripts/select-man-pages.py from Doxygen's
# build/docs/man), checked to open every exported name on its family's page
# and every class of the C++ layer on its own. Any warning, such as an
# undocumented declaration, fails it, and so does an exported symbol of
# tests/abi/exports/ that has no
# documented entry: that is checked on the XML of a second run,
# build/docs/full/xml, which includes the entries between
# "\cond library_internal" and "\endcond" that the reference for
# applications leaves out.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/packages.sh

require_packages doxygen python3 binutils
# A fresh tree, so that no page of an entry since removed can pass the check.
rm -rf build/docs
mkdir -p build/docs/full
doxygen docs/Doxyfile
# Every guide page under docs/ is rendered and reached from the front page.
for guide in docs/*.md; do
    page=md_docs_$(basename "$guide" .md).html
    [ "$guide" = docs/mainpage.md ] && continue
    if [ ! -f "build/docs/html/$page" ] || ! grep -q "href=\"$page\"" build/docs/html/index.html; then
        echo "$guide is not rendered, or not linked from docs/mainpage.md (add it to INPUT of docs/Doxyfile)" >&2
        exit 1
    fi
done
python3 scripts/select-man-pages.py build/docs/xml build/docs/man/man3 tests/abi/exports build/docs/man3
python3 scripts/check-man-pages.py build/docs/man3 build/docs/xml tests/abi/exports include/basesvc.hpp
{
    cat docs/Doxyfile
    echo "OUTPUT_DIRECTORY = build/docs/full"
    echo "ENABLED_SECTIONS = library_internal"
    echo "GENERATE_HTML = NO"
    echo "GENERATE_MAN = NO"
} | doxygen -
python3 scripts/check-doc-coverage.py build/docs/full/xml tests/abi/exports
echo "API reference: build/docs/html/index.html, manual pages: build/docs/man3"
