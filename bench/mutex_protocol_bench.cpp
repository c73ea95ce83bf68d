// SPDX-License-Identifier: MIT
// What priority inheritance costs a recursive mutex, alone and with 2 to 8
// threads contending for it: the raw calls on a mutex of each protocol, made
// here whichever protocol this build gives the library (the same calls
// bs_mutex_lock and bs_mutex_unlock make), beside the library's own mutex as
// built.
#include <pthread.h>

#include "basesvc.h"
#include "bench_options.h"

namespace
{
constexpr int kMostThreads = 8;

// A recursive mutex of the protocol, set up as the library sets up its own.
pthread_mutex_t *recursive_mutex(int protocol)
{
    static pthread_mutex_t mutexes[2];
    pthread_mutex_t *mutex = &mutexes[protocol == PTHREAD_PRIO_INHERIT ? 1 : 0];
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    const bool made = pthread_mutexattr_setprotocol(&attr, protocol) == 0 && pthread_mutex_init(mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return made ? mutex : nullptr;
}

// Made once, before any benchmark runs, and shared by all of its threads;
// they live as long as the process.
pthread_mutex_t *const g_default = recursive_mutex(PTHREAD_PRIO_NONE);
pthread_mutex_t *const g_inherit = recursive_mutex(PTHREAD_PRIO_INHERIT);
pthread_mutex_t *library_mutex()
{
    bs_mutex_t mutex = nullptr;
    return bs_mutex_create("bench", &mutex) == 0 ? mutex : nullptr;
}
pthread_mutex_t *const g_library = library_mutex();

// Every thread locks and unlocks the one mutex; the figure is the wall time
// per pair, all threads' pairs together.
template <pthread_mutex_t *const &Mutex> void lock_unlock(benchmark::State &state)
{
    if (Mutex == nullptr) {
        state.SkipWithError("the mutex could not be made");
        return;
    }
    for (auto _ : state) {
        pthread_mutex_lock(Mutex);
        pthread_mutex_unlock(Mutex);
    }
    // Counters add up over the threads, and the time is already per pair of
    // any thread: each thread's share of one operation sums to one.
    bench::set_ops_per_iteration(state, 1.0 / state.threads());
}

[[maybe_unused]] const bool registered = [] {
    bench::add("mutex_protocol", "default", lock_unlock<g_default>);
    bench::add("mutex_protocol", "inherit", lock_unlock<g_inherit>);
    bench::add("mutex_contended", "default", lock_unlock<g_default>)->ThreadRange(2, kMostThreads);
    bench::add("mutex_contended", "inherit", lock_unlock<g_inherit>)->ThreadRange(2, kMostThreads);
    bench::add("mutex_contended", "basesvc", lock_unlock<g_library>)->ThreadRange(2, kMostThreads);
    return true;
}();

} // namespace
