// SPDX-License-Identifier: MIT
// A periodic heartbeat that hands every worker a job and kicks a one-shot
// watchdog; the watchdog bites only if the heartbeat stalls.
#ifndef DEVICE_APP_TIMERS_H
#define DEVICE_APP_TIMERS_H

#include "app.h"

namespace app
{

struct Timers {
    CXosBitsetEvent *group;
    Counters *counters;
    int workers;
    _bsTimerId_t *heartbeat;
    _bsTimerId_t *watchdog;
};

// Creates both timers and starts them.
bool start_timers(Timers &timers, const Settings &settings);
// Stops and destroys both; no callback runs after this returns.
void destroy_timers(Timers &timers);

} // namespace app

#endif
