#include "workers.h"

#include <cstdio>

namespace app
{

namespace
{

constexpr unsigned kMessageBytes = 48;

void do_job(Worker &worker)
{
    ++worker.jobs_done;
    char *message = static_cast<char *>(BS_Malloc(worker.arena, kMessageBytes));
    if (message == nullptr)
        return;
    snprintf(message, kMessageBytes, "worker %u finished job %d", worker.index, worker.jobs_done);
    // The arena never reuses freed space; freeing only moves the bytes from
    // the used count to the waste count, which the statistics then show.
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
        bs_bitevent_set(BITEVENT_OP_OR, nullptr, worker.group, done_bit(worker.index));
    }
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

bool start_workers(Worker *workers, int count, CXosBitsetEvent *group, int arena_bytes)
{
    for (int i = 0; i < count; ++i) {
        char name[16];
        snprintf(name, sizeof name, "worker%u", static_cast<unsigned>(i) % kMaxWorkers);
        workers[i] = Worker{static_cast<unsigned>(i), group,
                            BS_New_Block_Allocator(name, static_cast<unsigned>(arena_bytes)), 0, nullptr};
        _bsThreadParam_t param = {worker_main, 0, 5, &workers[i]};
        bs_thread_t id = 0;
        if (bs_thread_create(&param, &id) != 0)
            return false;
    }
    return true;
}

bool run_round(Worker *workers, int count, unsigned timeout_ms)
{
    bs_bitevent_set(BITEVENT_OP_OR, nullptr, workers[0].group, all_bits(count, job_bit));
    return wait_all(workers[0].group, all_bits(count, done_bit), timeout_ms);
}

bool stop_workers(Worker *workers, int count, unsigned timeout_ms)
{
    bs_bitevent_set(BITEVENT_OP_OR, nullptr, workers[0].group, kQuit);
    if (!wait_all(workers[0].group, all_bits(count, exit_bit), timeout_ms))
        return false;
    for (int i = 0; i < count; ++i)
        BS_Delete_Allocator(workers[i].arena);
    return true;
}

} // namespace app
