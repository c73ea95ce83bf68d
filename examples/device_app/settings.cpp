// SPDX-License-Identifier: MIT
#include <cstdio>

#include "app.h"

namespace app
{

namespace
{

bool read_string(const char *key, char *out)
{
    // The value is copied without a size argument, so out needs room for BS_CONFIG_VALUE_SIZE (80)
    // bytes.
    if (bs_get_config_string(key, out) == 0)
        return true;
    fprintf(stderr, "device_app: config.ini has no %s\n", key);
    return false;
}

bool read_int(const char *key, int low, int high, int &out)
{
    // out is written before its range is checked, so a refused value stays in it. Text without
    // digits reads as 0, which a low limit of 1 or more refuses.
    if (bs_get_config_int(key, &out) == 0 && out >= low && out <= high)
        return true;
    fprintf(stderr, "device_app: config.ini needs %s between %d and %d\n", key, low, high);
    return false;
}

} // namespace

bool load_settings(Settings &settings)
{
    // The chain stops at the first bad key, so one message is printed and the later fields keep
    // their old values.
    return read_string("device_name", settings.device_name) && read_string("scratch_dir", settings.scratch_dir) &&
           read_int("workers", 1, kMaxWorkers, settings.workers) &&
           read_int("heartbeat_ms", 10, 10000, settings.heartbeat_ms) &&
           read_int("watchdog_ms", 10, 100000, settings.watchdog_ms) &&
           read_int("arena_bytes", 256, 1 << 20, settings.arena_bytes) &&
           read_int("status_port", 0, 65535, settings.status_port);
}

bool wait_all(CXosBitsetEvent *group, unsigned mask, unsigned timeout_ms)
{
    unsigned got = 0;
    const unsigned flags = BITEVENT_WAIT_TIMED | BITEVENT_WAIT_CLEAR;
    // A wait can return 0 although the bits were taken before this thread ran; got then differs
    // from mask and counts as failure.
    return bs_bitevent_wait(flags, &got, group, mask, timeout_ms) == 0 && got == mask;
}

} // namespace app
