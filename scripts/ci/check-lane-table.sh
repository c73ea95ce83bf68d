#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when the lanes scripts/test.sh runs, the rows of its own lane table
# and the rows of the table in docs/testing.md are not the same lanes in the
# same order: the tables are what a reader learns the lanes from.
set -euo pipefail
cd "$(dirname "$0")/../.."

run=$(sed -n 's/^lane \([a-z0-9-]*\) .*/\1/p' scripts/test.sh)
header=$(sed -n 's/^#   \([a-z][a-z0-9-]*\)  .*/\1/p' scripts/test.sh | grep -vx lane)
guide=$(sed -n 's/^| `\([a-z][a-z0-9-]*\)` | .*/\1/p' docs/testing.md)
status=0
for table in header guide; do
    if [ "${!table}" != "$run" ]; then
        echo "the $table table's lanes differ from those scripts/test.sh runs:" >&2
        diff <(echo "$run") <(echo "${!table}") >&2 || true
        status=1
    fi
done
exit "$status"
