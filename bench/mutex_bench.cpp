// Uncontended lock + unlock: bs_mutex_lock/bs_mutex_unlock against a raw
// recursive pthread mutex.
#include <pthread.h>

#include "basesvc.h"
#include "bench_options.h"

namespace
{

void lock_unlock_basesvc(benchmark::State &state)
{
    bs_mutex_t mutex = nullptr;
    bs_mutex_create("bench", &mutex);
    for (auto _ : state) {
        bs_mutex_lock(mutex);
        bs_mutex_unlock(mutex);
    }
    bench::set_ops_per_iteration(state, 1);
    bs_mutex_destroy(mutex);
}

void lock_unlock_pthread(benchmark::State &state)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_t mutex;
    pthread_mutex_init(&mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    for (auto _ : state) {
        pthread_mutex_lock(&mutex);
        pthread_mutex_unlock(&mutex);
    }
    bench::set_ops_per_iteration(state, 1);
    pthread_mutex_destroy(&mutex);
}

[[maybe_unused]] const bool registered = [] {
    bench::add("mutex_lock_unlock", "basesvc", lock_unlock_basesvc);
    bench::add("mutex_lock_unlock", "pthread", lock_unlock_pthread);
    return true;
}();

} // namespace
