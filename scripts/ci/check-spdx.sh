#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when a tracked source, header, script or CMake file lacks the
# SPDX-License-Identifier line in its first three lines (a script's shebang
# comes first). Data files (corpora, Markdown, JSON, Debian control files)
# carry no such line.
set -euo pipefail
cd "$(dirname "$0")/../.."
missing=0
while IFS= read -r -d '' file; do
    if ! head -n 3 "$file" | grep -q 'SPDX-License-Identifier: MIT'; then
        echo "no SPDX-License-Identifier line: $file" >&2
        missing=1
    fi
done < <(git ls-files -z -- '*.c' '*.cpp' '*.h' '*.hpp' '*.cmake' '*.in' \
    '*.sh' '*.py' '*.map' '*CMakeLists.txt' .ci/run debian/rules docs/Doxyfile)
exit "$missing"
