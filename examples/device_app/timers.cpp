// SPDX-License-Identifier: MIT
#include "timers.h"

#include "workers.h"

namespace app
{

namespace
{

// Runs on the timer service thread with the timer mutex held, so it only
// sets bits and restarts a timer, both quick.
void on_heartbeat(_bsTimerId_t *, void *user_data)
{
    Timers &timers = *static_cast<Timers *>(user_data);
    timers.counters->heartbeats.fetch_add(1);
    hand_out_jobs(timers.group, timers.workers);
    // Running a running timer restarts it: the watchdog is kicked.
    bs_timer_run(timers.watchdog);
}

void on_watchdog(_bsTimerId_t *, void *user_data)
{
    static_cast<Timers *>(user_data)->counters->watchdog_bites.fetch_add(1);
}

} // namespace

bool start_timers(Timers &timers, const Settings &settings)
{
    const _bsTimerParam_t heartbeat = {static_cast<uint32_t>(settings.heartbeat_ms), 1, &timers, on_heartbeat};
    const _bsTimerParam_t watchdog = {static_cast<uint32_t>(settings.watchdog_ms), 0, &timers, on_watchdog};
    return bs_timer_create(&heartbeat, &timers.heartbeat) == 0 && bs_timer_create(&watchdog, &timers.watchdog) == 0 &&
           bs_timer_run(timers.watchdog) == 0 && bs_timer_run(timers.heartbeat) == 0;
}

void destroy_timers(Timers &timers)
{
    // Destroying a running timer stops it first, under the timer mutex, so
    // no callback of it is running or will run afterwards.
    bs_timer_destory(timers.heartbeat);
    bs_timer_destory(timers.watchdog);
    timers.heartbeat = nullptr;
    timers.watchdog = nullptr;
}

} // namespace app
