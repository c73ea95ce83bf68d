// Worker threads that take jobs through the event-flag group and write their
// messages into arenas of their own.
#ifndef DEVICE_APP_WORKERS_H
#define DEVICE_APP_WORKERS_H

#include "app.h"

namespace app
{

struct Worker {
    unsigned index;
    CXosBitsetEvent *group;
    BSAllocator *arena; // used by this worker's thread only
    int jobs_done;
    char *message; // the latest message, in the arena
};

// Starts count workers, each with an arena of arena_bytes.
bool start_workers(Worker *workers, int count, CXosBitsetEvent *group, int arena_bytes);
// Hands every worker one job and waits until all have done it.
bool run_round(Worker *workers, int count, unsigned timeout_ms);
// Asks every worker to end and waits until all have; then deletes the arenas.
bool stop_workers(Worker *workers, int count, unsigned timeout_ms);

} // namespace app

#endif
