// Uncontended lock + unlock of a recursive mutex: bs_mutex_lock and
// bs_mutex_unlock, the same-shape wrapper floor, and the raw pthread calls an
// application would make without the library.
#include <pthread.h>

#include "basesvc.h"
#include "bench_options.h"
#include "floor.h"

namespace
{

pthread_mutex_t *new_recursive_mutex()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_t *mutex = new pthread_mutex_t;
    pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return mutex;
}

void delete_mutex(pthread_mutex_t *mutex)
{
    pthread_mutex_destroy(mutex);
    delete mutex;
}

template <typename Lock, typename Unlock>
void lock_unlock(benchmark::State &state, pthread_mutex_t *mutex, Lock lock, Unlock unlock)
{
    benchmark::DoNotOptimize(mutex);
    for (auto _ : state) {
        lock(mutex);
        unlock(mutex);
    }
    bench::set_ops_per_iteration(state, 1);
}

void lock_unlock_basesvc(benchmark::State &state)
{
    bs_mutex_t mutex = nullptr;
    bs_mutex_create("bench", &mutex);
    lock_unlock(state, mutex, bs_mutex_lock, bs_mutex_unlock);
    bs_mutex_destroy(mutex);
}

void lock_unlock_floor(benchmark::State &state)
{
    pthread_mutex_t *mutex = new_recursive_mutex();
    lock_unlock(state, mutex, floor_mutex_lock, floor_mutex_unlock);
    delete_mutex(mutex);
}

void lock_unlock_pthread(benchmark::State &state)
{
    pthread_mutex_t *mutex = new_recursive_mutex();
    lock_unlock(state, mutex, pthread_mutex_lock, pthread_mutex_unlock);
    delete_mutex(mutex);
}

[[maybe_unused]] const bool registered = [] {
    bench::add("mutex_lock_unlock", "basesvc", lock_unlock_basesvc);
    bench::add("mutex_lock_unlock", "floor", lock_unlock_floor);
    bench::add("mutex_lock_unlock", "pthread", lock_unlock_pthread);
    return true;
}();

} // namespace
