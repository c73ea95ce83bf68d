# SPDX-License-Identifier: MIT
# Sourced by scripts/test.sh. Runs independent suites ("lanes") side by side,
# each in the background with its output in a log of its own, at most
# LANES_MAX at a time; the first lines of a failing lane's log and its tail
# are printed when it ends, so a red run shows what broke without the noise
# of the lanes that passed.
#
#   lane NAME COMMAND...   start a lane (waits while LANES_MAX are running)
#   wait_lanes             wait for every lane; fails if any lane failed

lanes_dir=${LANES_DIR:-build/lanes}
LANES_MAX=${LANES_MAX:-2}
lanes_started=()
rm -rf "$lanes_dir"

lane() {
    local name=$1
    shift
    mkdir -p "$lanes_dir"
    while [ "$(jobs -rp | wc -l)" -ge "$LANES_MAX" ]; do
        wait -n || true
    done
    echo "lane $name: started"
    lanes_started+=("$name")
    (
        start=$SECONDS
        set +e
        (
            set -e
            "$@"
        ) >"$lanes_dir/$name.log" 2>&1
        rc=$?
        echo "$rc $((SECONDS - start))" >"$lanes_dir/$name.rc"
        if [ "$rc" -eq 0 ]; then
            echo "lane $name: passed in $((SECONDS - start)) s"
        else
            echo "lane $name: FAILED (exit $rc) after $((SECONDS - start)) s; last lines of $lanes_dir/$name.log:"
            tail -n 150 "$lanes_dir/$name.log"
        fi
    ) &
}

wait_lanes() {
    wait
    local failed=()
    local name rc
    for name in "${lanes_started[@]}"; do
        rc=1
        [ -f "$lanes_dir/$name.rc" ] && read -r rc _ <"$lanes_dir/$name.rc"
        [ "$rc" -eq 0 ] || failed+=("$name")
    done
    if [ ${#failed[@]} -gt 0 ]; then
        echo "failed lanes: ${failed[*]}"
        return 1
    fi
}
