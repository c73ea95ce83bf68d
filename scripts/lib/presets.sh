# SPDX-License-Identifier: MIT
# Sourced by the scripts that build a preset's tree to run its tests.
#
#   configure_preset PRESET [CMAKE ARGUMENTS]
#
# configures build/PRESET (or the tree a -B argument names). Under
# scripts/test.sh (BASESVC_TREES_WITHOUT_DEBUG_INFO=1) a RelWithDebInfo tree
# is built without -g: the code is the same, nothing in a test run reads
# debugging information, and making it takes a third or more of a build.
# A Debug tree (the ones valgrind and the sanitizers run) keeps line tables
# alone (-g1), which is all their reports read, for a tenth less build.
# The settings stay in the tree's cache, so a later configure keeps them.

configure_preset() {
    local preset=$1
    shift
    local lighter_debug_info=()
    if [ -n "${BASESVC_TREES_WITHOUT_DEBUG_INFO:-}" ]; then
        lighter_debug_info=("-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
            "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
            -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)
    fi
    cmake --preset "$preset" "${lighter_debug_info[@]}" "$@" >/dev/null
}
