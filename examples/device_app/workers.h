// SPDX-License-Identifier: MIT
// Worker threads that take jobs through the event-flag group and write their
// messages into arenas of their own, recycling an arena once it is full.
#ifndef DEVICE_APP_WORKERS_H
#define DEVICE_APP_WORKERS_H

#include "app.h"

namespace app
{

struct Worker {
    unsigned index;
    CXosBitsetEvent *group;
    Counters *counters;
    // Creating and deleting allocators touches the library's registry, which
    // is not locked: the workers share this lock for it.
    bs_mutex_t registry_lock;
    unsigned arena_bytes;
    BSAllocator *arena; // used by this worker's thread only
    char *message;      // the latest message, in the arena
};

// Starts count workers, each with an arena of arena_bytes.
bool start_workers(Worker *workers, int count, CXosBitsetEvent *group, Counters &counters, bs_mutex_t registry_lock,
                   int arena_bytes);
// Hands every worker one job; returns at once.
void hand_out_jobs(CXosBitsetEvent *group, int count);
// Asks every worker to end, waits until all have and prints their last
// messages.
bool stop_workers(Worker *workers, int count, unsigned timeout_ms);
// Deletes the arenas of stopped workers.
void delete_arenas(Worker *workers, int count);

} // namespace app

#endif
