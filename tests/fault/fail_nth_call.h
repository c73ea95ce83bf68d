// SPDX-License-Identifier: MIT
#ifndef BASESVC_TESTS_FAULT_FAIL_NTH_CALL_H
#define BASESVC_TESTS_FAULT_FAIL_NTH_CALL_H

// Replaces, in the test program, the system functions the sync and timer
// families call and the heap functions the library creates its objects
// with, so that the N-th call of one chosen function fails the way the system
// reports that failure. The library, statically linked or shared, binds to
// these definitions; each forwards to the system's own otherwise.
//
// Besides failing calls, the replacements count the heap blocks the program
// holds (blocks_held) and can make the monotonic clock read on whole
// milliseconds (read_clock_on_whole_milliseconds), as a clock of coarse
// resolution does: two readings within one millisecond then agree to the
// nanosecond.
//
// Include in exactly one file of a test program. Sanitizer runtimes replace
// the same functions, so sanitized builds leave them alone (FAULTS_ENABLED 0).

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>

#include "support/time_abi.h"

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define FAULTS_ENABLED 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define FAULTS_ENABLED 0
#endif
#endif
#ifndef FAULTS_ENABLED
#define FAULTS_ENABLED 1
#endif

namespace bs_test::fault
{
// The functions a run can make fail, in the order of their names below.
enum class call {
    none,
    clock_gettime,
    pthread_attr_init,
    pthread_attr_setdetachstate,
    pthread_create,
    pthread_mutex_init,
    pthread_mutexattr_init,
    pthread_mutexattr_settype,
    pthread_mutexattr_setprotocol,
    sem_init,
    realloc,
    malloc,
};

inline constexpr const char *kCallNames[] = {
    "none",
    "clock_gettime",
    "pthread_attr_init",
    "pthread_attr_setdetachstate",
    "pthread_create",
    "pthread_mutex_init",
    "pthread_mutexattr_init",
    "pthread_mutexattr_settype",
    "pthread_mutexattr_setprotocol",
    "sem_init",
    "realloc",
    "malloc",
};
static_assert(sizeof kCallNames / sizeof kCallNames[0] == static_cast<size_t>(call::malloc) + 1,
              "every call has a name");

inline const char *name_of(call which)
{
    return kCallNames[static_cast<size_t>(which)];
}

// Armed in a child process before it runs a scenario; counted from every
// thread of that process. The test's own readings of the time
// (bs_test::monotonic_ms) are system calls of their own and never counted.
inline call g_target = call::none;
inline uint32_t g_fail_at = 0;
inline uint32_t g_calls = 0;

inline void arm(call which, uint32_t nth)
{
    g_target = which;
    g_fail_at = nth;
    __atomic_store_n(&g_calls, 0, __ATOMIC_SEQ_CST);
}

// Counts the calls of which without failing any (the N-th call never fails
// for N = 0).
inline void count_calls(call which)
{
    arm(which, 0);
}

// Calls of the armed function since it was armed.
inline uint32_t calls_made()
{
    return __atomic_load_n(&g_calls, __ATOMIC_SEQ_CST);
}

// Whether the armed call was made at least N times.
inline bool reached()
{
    return calls_made() >= g_fail_at;
}

// Heap blocks from malloc, calloc and realloc not yet given back, counted from
// the start of the program: compare two readings around the code under test.
inline int32_t g_blocks_held = 0;

inline int32_t blocks_held()
{
    return __atomic_load_n(&g_blocks_held, __ATOMIC_SEQ_CST);
}

inline void count_block(const void *block, int32_t change)
{
    if (block != nullptr)
        __atomic_add_fetch(&g_blocks_held, change, __ATOMIC_SEQ_CST);
}

inline bool g_whole_milliseconds = false;

// From now on CLOCK_MONOTONIC reads on whole milliseconds (or exactly again).
inline void read_clock_on_whole_milliseconds(bool whole)
{
    __atomic_store_n(&g_whole_milliseconds, whole, __ATOMIC_SEQ_CST);
}

// True when this call of which is the one to fail.
inline bool fails_now(call which)
{
    if (which != g_target)
        return false;
    return __atomic_add_fetch(&g_calls, 1, __ATOMIC_SEQ_CST) == g_fail_at;
}

// valgrind puts its own allocation functions in place of every definition,
// the ones below included: then no allocation failure takes effect. The
// call goes through a volatile pointer, which the compiler cannot see
// through to drop a malloc whose block is only freed.
inline bool allocation_failures_take_effect()
{
    void *(*volatile allocate)(size_t) = malloc;
    arm(call::malloc, 1);
    void *probe = allocate(16);
    arm(call::none, 0);
    free(probe);
    return probe == nullptr;
}

// Why the heap functions of this program are not the ones below (sanitizer
// runtimes or valgrind own them), or null when they are: a test that fails
// allocations or counts blocks skips with this reason.
inline const char *heap_not_replaced_because()
{
    if (!FAULTS_ENABLED)
        return "sanitizer runtimes own the heap functions";
    if (!allocation_failures_take_effect())
        return "a tool owns the allocation functions";
    return nullptr;
}

template <typename Function> Function real(const char *symbol)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

} // namespace bs_test::fault

#if FAULTS_ENABLED
extern "C" {
int clock_gettime(clockid_t clock, struct timespec *now)
{
    static const auto next = bs_test::fault::real<int (*)(clockid_t, struct timespec *)>(
        BS_TEST_OWN_ENTRY(clock_gettime, __clock_gettime64));
    if (bs_test::fault::fails_now(bs_test::fault::call::clock_gettime)) {
        errno = EINVAL;
        return -1;
    }
    const int result = next(clock, now);
    if (result == 0 && clock == CLOCK_MONOTONIC &&
        __atomic_load_n(&bs_test::fault::g_whole_milliseconds, __ATOMIC_SEQ_CST))
        now->tv_nsec -= now->tv_nsec % 1000000;
    return result;
}

// The library may read the clock through the other time ABI's entry (it keeps
// 64-bit time inside on a 32-bit target): that entry fails the same way.
BS_TEST_ANSWER_OTHER_CLOCK_GETTIME()

int pthread_attr_init(pthread_attr_t *attr)
{
    static const auto next = bs_test::fault::real<int (*)(pthread_attr_t *)>("pthread_attr_init");
    if (bs_test::fault::fails_now(bs_test::fault::call::pthread_attr_init)) {
        // What a failed init leaves: bytes nobody initialised.
        memset(static_cast<void *>(attr), 0xA5, sizeof *attr);
        return ENOMEM;
    }
    return next(attr);
}

int pthread_attr_setdetachstate(pthread_attr_t *attr, int state)
{
    static const auto next = bs_test::fault::real<int (*)(pthread_attr_t *, int)>("pthread_attr_setdetachstate");
    if (bs_test::fault::fails_now(bs_test::fault::call::pthread_attr_setdetachstate))
        return EINVAL;
    return next(attr, state);
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *), void *arg)
{
    static const auto next =
        bs_test::fault::real<int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *)>("pthread_create");
    if (bs_test::fault::fails_now(bs_test::fault::call::pthread_create))
        return EAGAIN;
    return next(thread, attr, start, arg);
}

int pthread_mutex_init(pthread_mutex_t *mutex, const pthread_mutexattr_t *attr)
{
    static const auto next =
        bs_test::fault::real<int (*)(pthread_mutex_t *, const pthread_mutexattr_t *)>("pthread_mutex_init");
    if (bs_test::fault::fails_now(bs_test::fault::call::pthread_mutex_init))
        return ENOMEM;
    return next(mutex, attr);
}

int pthread_mutexattr_init(pthread_mutexattr_t *attr)
{
    static const auto next = bs_test::fault::real<int (*)(pthread_mutexattr_t *)>("pthread_mutexattr_init");
    if (bs_test::fault::fails_now(bs_test::fault::call::pthread_mutexattr_init))
        return ENOMEM;
    return next(attr);
}

int pthread_mutexattr_settype(pthread_mutexattr_t *attr, int type)
{
    static const auto next = bs_test::fault::real<int (*)(pthread_mutexattr_t *, int)>("pthread_mutexattr_settype");
    if (bs_test::fault::fails_now(bs_test::fault::call::pthread_mutexattr_settype))
        return EINVAL;
    return next(attr, type);
}

int pthread_mutexattr_setprotocol(pthread_mutexattr_t *attr, int protocol)
{
    static const auto next = bs_test::fault::real<int (*)(pthread_mutexattr_t *, int)>("pthread_mutexattr_setprotocol");
    // How a system refuses a protocol it does not support.
    if (bs_test::fault::fails_now(bs_test::fault::call::pthread_mutexattr_setprotocol))
        return ENOTSUP;
    return next(attr, protocol);
}

int sem_init(sem_t *sem, int shared, unsigned int value)
{
    static const auto next = bs_test::fault::real<int (*)(sem_t *, int, unsigned int)>("sem_init");
    if (bs_test::fault::fails_now(bs_test::fault::call::sem_init)) {
        errno = ENOSPC;
        return -1;
    }
    return next(sem, shared, value);
}

// glibc's own entries behind the heap functions: looking them up with dlsym
// could allocate, and so come back here.
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void __libc_free(void *block);

// A block grown or shrunk stays one block; realloc to 0 bytes frees it (and
// gives null), a new block comes from a null one.
void *realloc(void *block, size_t size)
{
    if (bs_test::fault::fails_now(bs_test::fault::call::realloc)) {
        errno = ENOMEM;
        return nullptr;
    }
    void *moved = __libc_realloc(block, size);
    if (block == nullptr)
        bs_test::fault::count_block(moved, 1);
    else if (size == 0 && moved == nullptr)
        bs_test::fault::count_block(block, -1);
    return moved;
}

void free(void *block)
{
    bs_test::fault::count_block(block, -1);
    __libc_free(block);
}

// A failed allocation reports ENOMEM, as the C library's does: glibc's own
// callers (thread creation among them) rely on it.
void *malloc(size_t size)
{
    if (bs_test::fault::fails_now(bs_test::fault::call::malloc)) {
        errno = ENOMEM;
        return nullptr;
    }
    void *block = __libc_malloc(size);
    bs_test::fault::count_block(block, 1);
    return block;
}

// Counted as malloc: an optimising compiler turns a malloc whose block is
// then zeroed (a value-initialised object) into calloc.
void *calloc(size_t count, size_t size)
{
    if (bs_test::fault::fails_now(bs_test::fault::call::malloc)) {
        errno = ENOMEM;
        return nullptr;
    }
    void *block = __libc_calloc(count, size);
    bs_test::fault::count_block(block, 1);
    return block;
}
}
#endif

#endif // BASESVC_TESTS_FAULT_FAIL_NTH_CALL_H
