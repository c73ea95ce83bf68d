// SPDX-License-Identifier: MIT
#include "workers.h"

#include <cstdio>

namespace app
{

namespace
{

constexpr unsigned kMessageBytes = 48;

void arena_name(const Worker &worker, char (&name)[16])
{
    snprintf(name, sizeof name, "worker%u", worker.index % kMaxWorkers);
}

// An arena never reuses freed space, so a worker that keeps writing messages
// fills it. Deleting the full arena and mapping a fresh one is the way to
// start over; the old message goes with it. Each recycle leaves one null slot
// in the library's registry, which never reuses slots.
bool recycle_arena(Worker &worker)
{
    char name[16];
    arena_name(worker, name);
    bs_mutex_lock(worker.registry_lock);
    BS_Delete_Allocator(worker.arena);
    worker.message = nullptr;
    worker.arena = BS_New_Block_Allocator(name, worker.arena_bytes);
    bs_mutex_unlock(worker.registry_lock);
    worker.counters->arena_recycles.fetch_add(1);
    return worker.arena != nullptr;
}

void do_job(Worker &worker)
{
    const unsigned job = worker.counters->jobs.fetch_add(1) + 1;
    char *message = static_cast<char *>(BS_Malloc(worker.arena, kMessageBytes));
    if (message == nullptr) {
        if (!recycle_arena(worker))
            return;
        message = static_cast<char *>(BS_Malloc(worker.arena, kMessageBytes));
        if (message == nullptr)
            return;
    }
    snprintf(message, kMessageBytes, "worker %u finished job %u", worker.index, job);
    // Freeing only moves the bytes from the used count to the waste count.
    BS_Free(worker.arena, worker.message);
    worker.message = message;
}

void *worker_main(void *arg)
{
    Worker &worker = *static_cast<Worker *>(arg);
    const unsigned job = job_bit(worker.index);
    for (;;) {
        unsigned got = 0;
        bs_bitevent_wait(BITEVENT_WAIT_ANY, &got, worker.group, job | kQuit, 0);
        if (got & kQuit)
            break;
        // The quit bit is shared by all workers, so it is not cleared on
        // success; each worker clears its own job bit instead.
        bs_bitevent_set(BITEVENT_OP_AND, nullptr, worker.group, ~job);
        do_job(worker);
    }
    worker.counters->workers_running.fetch_sub(1);
    bs_bitevent_set(BITEVENT_OP_OR, nullptr, worker.group, exit_bit(worker.index));
    return nullptr;
}

unsigned all_bits(int count, unsigned (*bit)(unsigned))
{
    unsigned mask = 0;
    for (int i = 0; i < count; ++i)
        mask |= bit(static_cast<unsigned>(i));
    return mask;
}

} // namespace

bool start_workers(Worker *workers, int count, CXosBitsetEvent *group, Counters &counters, bs_mutex_t registry_lock,
                   int arena_bytes)
{
    for (int i = 0; i < count; ++i) {
        Worker &worker = workers[i];
        worker = Worker{static_cast<unsigned>(i),           group,   &counters, registry_lock,
                        static_cast<unsigned>(arena_bytes), nullptr, nullptr};
        char name[16];
        arena_name(worker, name);
        worker.arena = BS_New_Block_Allocator(name, worker.arena_bytes);
        _bsThreadParam_t param = {worker_main, 0, 5, &worker};
        bs_thread_t id = 0;
        counters.workers_running.fetch_add(1);
        if (worker.arena == nullptr || bs_thread_create(&param, &id) != 0) {
            counters.workers_running.fetch_sub(1);
            return false;
        }
    }
    return true;
}

void hand_out_jobs(CXosBitsetEvent *group, int count)
{
    bs_bitevent_set(BITEVENT_OP_OR, nullptr, group, all_bits(count, job_bit));
}

bool stop_workers(Worker *workers, int count, unsigned timeout_ms)
{
    bs_bitevent_set(BITEVENT_OP_OR, nullptr, workers[0].group, kQuit);
    if (!wait_all(workers[0].group, all_bits(count, exit_bit), timeout_ms))
        return false;
    for (int i = 0; i < count; ++i) {
        if (workers[i].message != nullptr)
            printf("workers: %s\n", workers[i].message);
    }
    return true;
}

void delete_arenas(Worker *workers, int count)
{
    for (int i = 0; i < count; ++i) {
        BS_Delete_Allocator(workers[i].arena);
        workers[i].arena = nullptr;
        workers[i].message = nullptr;
    }
}

} // namespace app
