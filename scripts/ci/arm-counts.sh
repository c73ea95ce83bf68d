#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The ARM instruction-count gate: counts every operation on armhf and armel
# (scripts/arm-counts.sh) and fails when a count rises more than 1 % above
# the committed baseline or a goal met there is missed. The counts are
# exact, so no noise can pass or fail it; a deliberate rise is committed as
# a new baseline with scripts/arm-counts.sh --update.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec bash scripts/arm-counts.sh --check
