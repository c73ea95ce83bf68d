#!/bin/busybox sh
# SPDX-License-Identifier: MIT
# The booted ARM guest's first process. It sets up what the suites need (the
# kernel's file systems, a writable /tmp, loopback networking), runs every
# suite named in /suites at the current date (its list SUITE.now.list), sets
# the guest's own clock to 2040-01-01 and runs each suite's SUITE.2040.list,
# then powers the guest off. Results go to the console as @@ lines that
# arm-kernel.sh reads.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
# The initramfs is already in memory and writable. No tmpfs goes over /tmp:
# a checkout under /tmp puts its test trees there, at their host paths.
chmod 1777 /tmp
ip link set lo up
hostname arm-guest
export TMPDIR=/tmp HOME=/tmp

stage() {
    read -r uptime _ </proc/uptime
    echo "@@stage $1 $uptime"
}

run_suites() {
    for suite in $(cat /suites); do
        /guest/run_tests "/guest/$suite.$1.list" "$(cat /guest/jobs)" "$suite@$1"
    done
}

stage "booted: $(uname -r), $(nproc) CPUs"
run_suites now
# 2040-01-01 00:00:00 UTC
/guest/set_clock 2208988800
stage "clock past 2038"
run_suites 2040
stage done
poweroff -f
