# SPDX-License-Identifier: MIT
# Sourced by scripts/test.sh. Runs independent suites ("lanes") side by side,
# each in the background with its output in a log of its own, at most
# LANES_MAX at a time; the first lines of a failing lane's log and its tail
# are printed when it ends, so a red run shows what broke without the noise
# of the lanes that passed.
#
#   lane NAME [--after LANE[,LANE...]] COMMAND...
#                  declare a lane; with --after it starts only once those
#                  lanes (declared before it) have passed, and it fails
#                  unrun if one of them failed
#   run_lanes      run the declared lanes, each as soon as a slot is free
#                  and the lanes it follows have passed, the first declared
#                  first; fails if any lane failed
#
# A lane's exit status, seconds and CPU seconds (its processes' user and
# system time) go to build/lanes/NAME.rc; the run ends with a table of both
# for every lane. On a machine the lanes keep busy, the CPU seconds are what
# a lane costs the run: their sum over the CPUs is its length.

lanes_dir=${LANES_DIR:-build/lanes}
LANES_MAX=${LANES_MAX:-2}
lanes_declared=()
declare -A lanes_after lanes_command
rm -rf "$lanes_dir"

lane() {
    local name=$1 after= required
    shift
    if [ "${1:-}" = --after ]; then
        after=$2
        shift 2
    fi
    for required in ${after//,/ }; do
        if [ -z "${lanes_command[$required]+set}" ]; then
            echo "lane $name follows $required, which is not declared before it" >&2
            return 1
        fi
    done
    lanes_declared+=("$name")
    lanes_after[$name]=$after
    lanes_command[$name]=$(printf '%q ' "$@")
}

# ready, waiting (a lane it follows has not ended) or blocked (one failed).
lane_state() {
    local required rc
    for required in ${lanes_after[$1]//,/ }; do
        [ -f "$lanes_dir/$required.rc" ] || { echo waiting; return; }
        read -r rc _ <"$lanes_dir/$required.rc"
        [ "$rc" -eq 0 ] || { echo blocked; return; }
    done
    echo ready
}

# User plus system seconds from the times builtin's second line, its
# children's ("0m12.345s 0m6.789s"), in file $1.
cpu_seconds_of_times() {
    awk 'NR == 2 {
        split($1, u, /[ms]/); split($2, s, /[ms]/)
        printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] + 0.5 }' "$1"
}

start_lane() {
    local name=$1
    echo "lane $name: started"
    (
        start=$SECONDS
        set +e
        (
            set -e
            eval "${lanes_command[$name]}"
        ) >"$lanes_dir/$name.log" 2>&1
        rc=$?
        # The builtin must run in this shell: in a command substitution
        # it would see only that subshell's children.
        times >"$lanes_dir/$name.times"
        cpu=$(cpu_seconds_of_times "$lanes_dir/$name.times")
        rm -f "$lanes_dir/$name.times"
        echo "$rc $((SECONDS - start)) $cpu" >"$lanes_dir/$name.rc"
        if [ "$rc" -eq 0 ]; then
            echo "lane $name: passed in $((SECONDS - start)) s"
        else
            echo "lane $name: FAILED (exit $rc) after $((SECONDS - start)) s; last lines of $lanes_dir/$name.log:"
            tail -n 150 "$lanes_dir/$name.log"
        fi
    ) &
}

# Starts the first pending lane that may start, if any; lane_started says
# whether it did. (Called as a condition, it would start lanes in which
# set -e does nothing.)
start_next_lane() {
    local i name
    lane_started=false
    for i in "${!lanes_pending[@]}"; do
        name=${lanes_pending[$i]}
        case $(lane_state "$name") in
        ready)
            unset "lanes_pending[$i]"
            start_lane "$name"
            lane_started=true
            return
            ;;
        blocked)
            unset "lanes_pending[$i]"
            echo "lane $name: FAILED, not run: a lane it follows (${lanes_after[$name]}) failed"
            echo "1 0 0" >"$lanes_dir/$name.rc"
            lane_started=true
            return
            ;;
        esac
    done
}

lanes_summary() {
    local name rc seconds cpu failed=()
    echo "lane times:     seconds  CPU seconds"
    for name in "${lanes_declared[@]}"; do
        read -r rc seconds cpu <"$lanes_dir/$name.rc"
        printf '  %-14s %7s %12s  %s\n' "$name" "$seconds" "${cpu:-0}" "$([ "$rc" -eq 0 ] && echo passed || echo FAILED)"
        [ "$rc" -eq 0 ] || failed+=("$name")
    done
    if [ ${#failed[@]} -gt 0 ]; then
        echo "failed lanes: ${failed[*]}"
        return 1
    fi
}

run_lanes() {
    mkdir -p "$lanes_dir"
    lanes_pending=("${lanes_declared[@]}")
    while [ ${#lanes_pending[@]} -gt 0 ]; do
        lane_started=false
        [ "$(jobs -rp | wc -l)" -ge "$LANES_MAX" ] || start_next_lane
        # A slot or a lane to follow frees up only when a running lane ends.
        $lane_started || wait -n || true
    done
    wait
    lanes_summary
}
