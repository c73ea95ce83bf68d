#!/bin/sh
# SPDX-License-Identifier: MIT
# Doxygen input filter for the benchmark report: its profiles name functions
# as scope::name, which Doxygen would take for links to entries of the
# reference (and fail the build on each it cannot find); escaped, they stay
# plain text. Code spans are left as they are: Doxygen links nothing there,
# and an escape inside one would itself read as a link request.
exec perl -pe 's/(`[^`]*`)|::/defined $1 ? $1 : "\\::"/ge' "$1"
