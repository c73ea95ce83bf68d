#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that no timed wait of the synchronisation and timer code depends on
# the wall clock, without touching the clock: every sync_* and timer_* test
# executable of a host build runs under strace, and any futex wait with a
# deadline on CLOCK_REALTIME fails the check.
#
# A futex wait carries FUTEX_CLOCK_REALTIME when its absolute deadline is on
# the wall clock (sem_timedwait, pthread_cond_timedwait on a default
# condition variable); setting the clock then stretches or cuts the wait.
# Untimed waits such as thread joins carry the flag too, harmlessly, with a
# NULL timeout, so only waits with a timeout count. FUTEX_LOCK_PI measures
# its timeout on the wall clock without any flag, so it counts as well.
#
# Tests that replace clock_gettime or sem_wait in their own executable run
# like the others: strace watches system calls only and does not change which
# definition a call binds to, and the replaced functions still end in the
# real futex calls.
#
# Usage: scripts/ci/check-monotonic-waits.sh [BUILD_DIR]   (default build/debug)
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/packages.sh

require_packages strace

build_dir=${1:-build/debug}
if ! compgen -G "$build_dir/tests/sync_*" >/dev/null || ! compgen -G "$build_dir/tests/timer_*" >/dev/null; then
    echo "No sync_* or timer_* test executables under $build_dir/tests: build the host tests first" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

realtime_timed='(FUTEX_CLOCK_REALTIME|FUTEX_LOCK_PI(_PRIVATE)?,).*\{tv_sec='
any_timed='\{tv_sec='

# Runs one program under strace and keeps only the futex lines with a
# timeout, so a long run does not fill the disk with its trace. Sets status
# to the program's exit status.
trace_timed_waits() {
    local program=$1 out=$2
    set +e
    strace -f -qq -e trace=futex -e signal=none -o /dev/fd/3 "$program" 3>&1 >"$out.log" 2>&1 |
        grep -E "$any_timed" >"$out.timed"
    status=${PIPESTATUS[0]}
    set -e
}

count_matching() {
    grep -cE "$1" "$2" || true
}

# The check must see a wall-clock wait when there is one: a program that makes
# one sem_timedwait and one monotonic sem_clockwait has to show exactly one
# realtime timed wait among two timed waits. This guards against a strace whose
# output no longer matches the patterns, which would pass every test silently.
self_check() {
    cat >"$work/realtime_wait.c" <<'EOF'
#define _GNU_SOURCE
#include <semaphore.h>
#include <time.h>

static void wait_a_millisecond(sem_t *sem, clockid_t clock)
{
    struct timespec deadline;
    clock_gettime(clock, &deadline);
    deadline.tv_nsec += 1000000;
    if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000;
    }
    if (clock == CLOCK_REALTIME)
        sem_timedwait(sem, &deadline);
    else
        sem_clockwait(sem, clock, &deadline);
}

int main(void)
{
    sem_t sem;
    sem_init(&sem, 0, 0);
    wait_a_millisecond(&sem, CLOCK_REALTIME);
    wait_a_millisecond(&sem, CLOCK_MONOTONIC);
    return 0;
}
EOF
    "${CC:-cc}" -o "$work/realtime_wait" "$work/realtime_wait.c" -pthread
    trace_timed_waits "$work/realtime_wait" "$work/self"
    local realtime timed
    realtime=$(count_matching "$realtime_timed" "$work/self.timed")
    timed=$(wc -l <"$work/self.timed")
    if [ "$status" -ne 0 ] || [ "$realtime" -ne 1 ] || [ "$timed" -ne 2 ]; then
        echo "Self-check failed: expected 1 realtime among 2 timed waits, saw $realtime among $timed" >&2
        cat "$work/self.timed" >&2
        exit 1
    fi
}

self_check
echo "== self-check: a sem_timedwait is seen as a realtime timed wait"

# Stress runs stay at their short default here: tracing slows them a lot and
# the length of the run adds nothing to what is checked.
export BASESVC_STRESS_SECONDS=1
failed=0
for program in "$build_dir"/tests/sync_* "$build_dir"/tests/timer_*; do
    [ -x "$program" ] || continue
    name=$(basename "$program")
    trace_timed_waits "$program" "$work/$name"
    realtime=$(count_matching "$realtime_timed" "$work/$name.timed")
    timed=$(wc -l <"$work/$name.timed")
    echo "$name: $timed timed futex waits, $realtime on the wall clock, exit status $status"
    if [ "$realtime" -ne 0 ]; then
        grep -E "$realtime_timed" "$work/$name.timed" | head -5
        failed=1
    fi
    # A test that fails or crashes under tracing leaves paths unchecked.
    if [ "$status" -ne 0 ]; then
        tail -20 "$work/$name.log"
        failed=1
    fi
done

if [ "$failed" -ne 0 ]; then
    echo "== a wait depends on the wall clock, or a test did not pass under strace" >&2
    exit 1
fi
echo "== no timed wait uses the wall clock"
