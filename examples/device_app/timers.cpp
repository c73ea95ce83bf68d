#include "timers.h"

#include <cstdio>

namespace app
{

namespace
{

void on_heartbeat(_bsTimerId_t *, void *user_data)
{
    Timers &timers = *static_cast<Timers *>(user_data);
    ++timers.beats;
    bs_bitevent_set(BITEVENT_OP_OR, nullptr, timers.group, kHeartbeat);
}

void on_watchdog(_bsTimerId_t *, void *user_data)
{
    Timers &timers = *static_cast<Timers *>(user_data);
    bs_bitevent_set(BITEVENT_OP_OR, nullptr, timers.group, kWatchdog);
}

} // namespace

bool create_timers(Timers &timers, const Settings &settings)
{
    const _bsTimerParam_t heartbeat = {static_cast<uint32_t>(settings.heartbeat_ms), 1, &timers, on_heartbeat};
    const _bsTimerParam_t watchdog = {static_cast<uint32_t>(settings.watchdog_ms), 0, &timers, on_watchdog};
    return bs_timer_create(&heartbeat, &timers.heartbeat) == 0 && bs_timer_create(&watchdog, &timers.watchdog) == 0;
}

bool run_timers(Timers &timers, int beats, const Settings &settings)
{
    const unsigned beat_wait = 4u * static_cast<unsigned>(settings.heartbeat_ms);
    const unsigned bite_wait = 4u * static_cast<unsigned>(settings.watchdog_ms);
    if (bs_timer_run(timers.heartbeat) != 0 || bs_timer_run(timers.watchdog) != 0)
        return false;
    for (int i = 0; i < beats; ++i) {
        if (!wait_all(timers.group, kHeartbeat, beat_wait))
            return false;
        // Running a running timer restarts it: the watchdog is kicked.
        bs_timer_run(timers.watchdog);
    }
    bs_timer_stop(timers.heartbeat);
    printf("timers: %d heartbeats, watchdog kicked after each\n", timers.beats);
    if (!wait_all(timers.group, kWatchdog, bite_wait))
        return false;
    printf("timers: watchdog fired once the heartbeat stopped\n");
    return true;
}

void destroy_timers(Timers &timers)
{
    bs_timer_destory(timers.heartbeat);
    bs_timer_destory(timers.watchdog);
}

} // namespace app
