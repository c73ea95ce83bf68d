// SPDX-License-Identifier: MIT
// Uncontended lock + unlock of a recursive mutex: bs_mutex_lock and
// bs_mutex_unlock, the same-shape wrapper floor, and the raw pthread calls an
// application would make without the library.
#include <pthread.h>

#include "basesvc.h"
#include "bench_options.h"
#include "floor.h"

namespace
{

// Every side locks the same kind of object, a recursive mutex made by
// bs_mutex_create (a bs_mutex_t is a pthread_mutex_t *), so that only the
// calls differ.
template <typename Lock, typename Unlock> void lock_unlock(benchmark::State &state, Lock lock, Unlock unlock)
{
    bs_mutex_t mutex = nullptr;
    bs_mutex_create("bench", &mutex);
    benchmark::DoNotOptimize(mutex);
    for (auto _ : state) {
        lock(mutex);
        unlock(mutex);
    }
    bench::set_ops_per_iteration(state, 1);
    bs_mutex_destroy(mutex);
}

void lock_unlock_basesvc(benchmark::State &state)
{
    lock_unlock(state, bs_mutex_lock, bs_mutex_unlock);
}

void lock_unlock_floor(benchmark::State &state)
{
    lock_unlock(state, floor_mutex_lock, floor_mutex_unlock);
}

void lock_unlock_pthread(benchmark::State &state)
{
    lock_unlock(state, pthread_mutex_lock, pthread_mutex_unlock);
}

[[maybe_unused]] const bool registered = [] {
    bench::add("mutex_lock_unlock", "basesvc", lock_unlock_basesvc);
    bench::add("mutex_lock_unlock", "floor", lock_unlock_floor);
    bench::add("mutex_lock_unlock", "pthread", lock_unlock_pthread);
    return true;
}();

} // namespace
