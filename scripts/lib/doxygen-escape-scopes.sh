#!/bin/sh
# SPDX-License-Identifier: MIT
# Doxygen input filter for the benchmark report: its profiles name functions
# as scope::name, which Doxygen would take for links to entries of the
# reference (and fail the build on each it cannot find); escaped, they stay
# plain text.
exec sed -e 's/::/\\::/g' "$1"
