// SPDX-License-Identifier: MIT
// A round trip between two threads: this library's event-flag group (set a
// bit, the waiting partner is released and sets the reply bit) against two
// threads ping-ponging raw POSIX semaphores.
#include <semaphore.h>
#include <thread>

#include "basesvc.h"
#include "bench_options.h"

namespace
{

// Both scenarios start one partner thread before the timed loop, then time one request and its
// reply per iteration. The partner blocks until it is signalled, answers, and loops until told to
// quit. Shutdown keeps a fixed order: signal quit, join, and only then destroy the objects the
// partner was using.
constexpr unsigned int kPing = 0x1;
constexpr unsigned int kPong = 0x2;
constexpr unsigned int kQuit = 0x4;
constexpr unsigned int kTakeAny = BITEVENT_WAIT_ANY | BITEVENT_WAIT_CLEAR;

void round_trip_basesvc(benchmark::State &state)
{
    CXosBitsetEvent *group = nullptr;
    bs_bitevent_create("ping_pong", &group);
    std::thread partner([group] {
        for (;;) {
            unsigned int received = 0;
            // Waiting on both bits lets one call receive either a request or the shutdown; quit is
            // tested before replying, so it gets no answer.
            bs_bitevent_wait(kTakeAny, &received, group, kPing | kQuit, BITEVENT_WAIT_FOREVER);
            if ((received & kQuit) != 0)
                return;
            bs_bitevent_set(BITEVENT_OP_OR, nullptr, group, kPong);
        }
    });
    for (auto _ : state) {
        unsigned int received = 0;
        bs_bitevent_set(BITEVENT_OP_OR, nullptr, group, kPing);
        bs_bitevent_wait(kTakeAny, &received, group, kPong, BITEVENT_WAIT_FOREVER);
    }
    bench::set_ops_per_iteration(state, 1);
    bs_bitevent_set(BITEVENT_OP_OR, nullptr, group, kQuit);
    partner.join();
    bs_bitevent_destory(group);
}

void round_trip_semaphores(benchmark::State &state)
{
    sem_t ping;
    sem_t pong;
    sem_init(&ping, 0, 0);
    sem_init(&pong, 0, 0);
    bool quit = false;
    std::thread partner([&] {
        for (;;) {
            sem_wait(&ping);
            if (__atomic_load_n(&quit, __ATOMIC_ACQUIRE))
                return;
            sem_post(&pong);
        }
    });
    for (auto _ : state) {
        sem_post(&ping);
        sem_wait(&pong);
    }
    bench::set_ops_per_iteration(state, 1);
    // The flag is stored before the post that wakes the partner. Posted first, the partner could
    // still read false, reply and block in sem_wait again, and join would never return.
    __atomic_store_n(&quit, true, __ATOMIC_RELEASE);
    sem_post(&ping);
    partner.join();
    sem_destroy(&ping);
    sem_destroy(&pong);
}

[[maybe_unused]] const bool registered = [] {
    bench::add("event_round_trip", "basesvc", round_trip_basesvc);
    bench::add("event_round_trip", "posix_sem", round_trip_semaphores);
    return true;
}();

} // namespace
