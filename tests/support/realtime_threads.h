// SPDX-License-Identifier: MIT
// Real-time threads of the test's own, pinned to one CPU, for the cases that
// stage an order of events the scheduler would otherwise choose: on one CPU a
// real-time thread runs until it blocks or yields to an equal priority, and
// a lower one does not run at all while it is runnable.
#ifndef BASESVC_TESTS_SUPPORT_REALTIME_THREADS_H
#define BASESVC_TESTS_SUPPORT_REALTIME_THREADS_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sched.h>

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#endif

namespace bs_test
{
// The CPU this process runs on, where a staged case puts all its threads.
inline int chosen_cpu()
{
    const int cpu = sched_getcpu();
    if (cpu >= 0)
        return cpu;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    for (int candidate = 0; candidate < CPU_SETSIZE; ++candidate)
        if (CPU_ISSET(candidate, &allowed))
            return candidate;
    return 0;
}

// Starts body(arg) on cpu under policy at priority: 0, or the error of the
// creation (EPERM where real-time scheduling is not permitted).
inline int start_pinned_thread(pthread_t *thread, int policy, int priority, int cpu, void *(*body)(void *), void *arg)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_param param{};
    param.sched_priority = priority;
    int result = pthread_attr_setaffinity_np(&attr, sizeof one, &one);
    if (result == 0)
        result = pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    if (result == 0)
        result = pthread_attr_setschedpolicy(&attr, policy);
    if (result == 0)
        result = pthread_attr_setschedparam(&attr, &param);
    if (result == 0)
        result = pthread_create(thread, &attr, body, arg);
    pthread_attr_destroy(&attr);
    return result;
}

// Valgrind runs one thread at a time under a lock of its own, so priorities
// stage nothing there.
inline bool under_valgrind()
{
#ifdef RUNNING_ON_VALGRIND
    return RUNNING_ON_VALGRIND != 0;
#else
    return false;
#endif
}

// A tracer (strace -f, a debugger) stops each thread at its system calls, so
// a thread runs when the tracer lets it go, not when its priority says.
inline bool traced()
{
    FILE *status = fopen("/proc/self/status", "r");
    if (status == nullptr)
        return false;
    char line[128];
    bool tracer = false;
    while (fgets(line, sizeof line, status) != nullptr) {
        if (strncmp(line, "TracerPid:", 10) == 0) {
            tracer = atoi(line + 10) != 0;
            break;
        }
    }
    fclose(status);
    return tracer;
}
} // namespace bs_test

#endif
