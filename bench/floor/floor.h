// SPDX-License-Identifier: MIT
// The floors of the benchmark suite: for each scenario, the least code of
// the same shape as the library's function (same signature, an exported
// call into a shared library of its own, built as the library is). A
// library function cannot be faster than its floor by more than noise; how
// far above it it lies is what its body costs.
#ifndef BASESVC_BENCH_FLOOR_H
#define BASESVC_BENCH_FLOOR_H

#include <pthread.h>

#define FLOOR_API extern "C" __attribute__((visibility("default")))

// An empty function: the cost of any exported call before its body runs.
FLOOR_API int bench_call_floor(void *unused);

FLOOR_API int floor_mutex_lock(pthread_mutex_t *mutex);
FLOOR_API int floor_mutex_unlock(pthread_mutex_t *mutex);

// The arena of the bump floor: its next free byte and its end.
struct FloorArena {
    char *cursor;
    char *end;
};
FLOOR_API void *floor_bump_allocate(FloorArena *arena, unsigned int size);
FLOOR_API void floor_bump_free(FloorArena *arena, void *block);

FLOOR_API void floor_swap_1(void *lhs, void *rhs, unsigned int len);
FLOOR_API void floor_swap_2(void *lhs, void *rhs, unsigned int len);
FLOOR_API void floor_swap_4(void *lhs, void *rhs, unsigned int len);
FLOOR_API void floor_swap_8(void *lhs, void *rhs, unsigned int len);
FLOOR_API void floor_swap_16(void *lhs, void *rhs, unsigned int len);

FLOOR_API void *floor_binary_search(const void *key, const void *base, unsigned int count, unsigned int elem_size,
                                    int (*cmp)(const void *, const void *));

FLOOR_API int floor_compare_calls(const void *base, unsigned int count, unsigned int elem_size,
                                  int (*cmp)(const void *, const void *), long calls);

FLOOR_API char *floor_two_pass_copy(char *dst, const char *src, unsigned int n);

// A periodic timer of the timer-service floor: interval and callback as in
// _bsTimerParam_t, and the tick of its next expiry, as the library's record
// keeps it (the low 32 bits of CLOCK_MONOTONIC in milliseconds).
struct FloorTimer {
    unsigned int interval;
    unsigned int deadline;
    void *user_data;
    void (*callback)(FloorTimer *timer, void *user_data);
};
// Starts and ends the service thread; 0 or -1. Stopping waits for the
// thread's current sleep to end.
FLOOR_API int floor_timer_service_start(void);
FLOOR_API void floor_timer_service_stop(void);
FLOOR_API pthread_t floor_timer_thread(void);
// The service's lock, held by its thread during each pass, callbacks
// included, and by the caller of the two functions below.
FLOOR_API void floor_timer_lock(void);
FLOOR_API void floor_timer_unlock(void);
// Runs a timer, due at the current tick plus its interval. Only a run into
// an empty heap wakes the thread: a timer due before the earliest one
// already running waits for the thread's next wake-up.
FLOOR_API void floor_timer_run(FloorTimer *timer);
// Drops every timer; the thread fires nothing more.
FLOOR_API void floor_timer_clear(void);

#endif
