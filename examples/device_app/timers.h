// A periodic heartbeat and a one-shot watchdog that the heartbeat keeps
// kicking; both report through the event-flag group.
#ifndef DEVICE_APP_TIMERS_H
#define DEVICE_APP_TIMERS_H

#include "app.h"

namespace app
{

struct Timers {
    CXosBitsetEvent *group;
    int beats; // written by the heartbeat callback on the service thread
    _bsTimerId_t *heartbeat;
    _bsTimerId_t *watchdog;
};

bool create_timers(Timers &timers, const Settings &settings);
// Lets the heartbeat beat `beats` times, kicking the watchdog after each
// beat, then stops the heartbeat and waits for the watchdog to bite.
bool run_timers(Timers &timers, int beats, const Settings &settings);
void destroy_timers(Timers &timers);

} // namespace app

#endif
