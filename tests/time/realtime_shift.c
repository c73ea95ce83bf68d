/* SPDX-License-Identifier: MIT */
/*
 * A library to preload into a test program (under qemu-arm: into the guest)
 * so that CLOCK_REALTIME reads 2^31 seconds (68 years) ahead of the
 * machine's clock: always past 03:14:07 UTC on 19 January 2038, the last
 * second of a 32-bit time_t. Only what the clock reads is shifted; no clock
 * is ever set, and the other clocks read as they are.
 *
 * It replaces every C library entry that reads the wall clock: on a 32-bit
 * target with glibc 2.34 or later both the entries for a 32-bit time_t and
 * those for a 64-bit one. A 32-bit entry fails with EOVERFLOW once the
 * shifted time does not fit, as the C library's own does past 2038. The
 * layouts are spelled out here, so the library is the same whatever time
 * ABI it is compiled for.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>

static const int64_t kShiftSeconds = INT64_C(1) << 31;

#if __TIMESIZE == 64
typedef time_t default_time;
typedef struct timespec default_timespec;
typedef struct timeval default_timeval;
#else
typedef int32_t default_time;
typedef struct {
    int32_t tv_sec;
    int32_t tv_nsec;
} default_timespec;
typedef struct {
    int32_t tv_sec;
    int32_t tv_usec;
} default_timeval;
#endif

#if __TIMESIZE == 32 && __GLIBC_PREREQ(2, 34)
#define HAS_TIME64_ENTRIES 1
typedef struct {
    int64_t tv_sec;
    int32_t tv_nsec;
    int32_t padding;
} timespec64;
typedef struct {
    int64_t tv_sec;
    int64_t tv_usec;
} timeval64;
#endif

static int (*next_clock_gettime)(clockid_t, default_timespec *);
static default_time (*next_time)(default_time *);
static int (*next_gettimeofday)(default_timeval *, void *);
#ifdef HAS_TIME64_ENTRIES
static int (*next_clock_gettime64)(clockid_t, timespec64 *);
static int64_t (*next_time64)(int64_t *);
static int (*next_gettimeofday64)(timeval64 *, void *);
#endif

static void *next_entry(const char *name)
{
    void *entry = dlsym(RTLD_NEXT, name);
    if (entry == NULL)
        abort();
    return entry;
}

__attribute__((constructor)) static void find_next_entries(void)
{
    next_clock_gettime = (int (*)(clockid_t, default_timespec *))next_entry("clock_gettime");
    next_time = (default_time(*)(default_time *))next_entry("time");
    next_gettimeofday = (int (*)(default_timeval *, void *))next_entry("gettimeofday");
#ifdef HAS_TIME64_ENTRIES
    next_clock_gettime64 = (int (*)(clockid_t, timespec64 *))next_entry("__clock_gettime64");
    next_time64 = (int64_t(*)(int64_t *))next_entry("__time64");
    next_gettimeofday64 = (int (*)(timeval64 *, void *))next_entry("__gettimeofday64");
#endif
}

static int is_wall_clock(clockid_t clock)
{
    return clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE;
}

/* The shifted seconds in the default time_t, or -1 with EOVERFLOW. */
static int shift_into(default_time seconds, default_time *out)
{
    const int64_t shifted = (int64_t)seconds + kShiftSeconds;
    if ((int64_t)(default_time)shifted != shifted) {
        errno = EOVERFLOW;
        return -1;
    }
    *out = (default_time)shifted;
    return 0;
}

int shifted_clock_gettime(clockid_t clock, default_timespec *now) __asm__("clock_gettime");
int shifted_clock_gettime(clockid_t clock, default_timespec *now)
{
    if (next_clock_gettime(clock, now) != 0)
        return -1;
    return is_wall_clock(clock) ? shift_into(now->tv_sec, &now->tv_sec) : 0;
}

default_time shifted_time(default_time *out) __asm__("time");
default_time shifted_time(default_time *out)
{
    default_time now = next_time(NULL);
    if (now == (default_time)-1 || shift_into(now, &now) != 0)
        return (default_time)-1;
    if (out != NULL)
        *out = now;
    return now;
}

int shifted_gettimeofday(default_timeval *now, void *zone) __asm__("gettimeofday");
int shifted_gettimeofday(default_timeval *now, void *zone)
{
    if (next_gettimeofday(now, zone) != 0)
        return -1;
    return now == NULL ? 0 : shift_into(now->tv_sec, &now->tv_sec);
}

#ifdef HAS_TIME64_ENTRIES
int shifted_clock_gettime64(clockid_t clock, timespec64 *now) __asm__("__clock_gettime64");
int shifted_clock_gettime64(clockid_t clock, timespec64 *now)
{
    if (next_clock_gettime64(clock, now) != 0)
        return -1;
    if (is_wall_clock(clock))
        now->tv_sec += kShiftSeconds;
    return 0;
}

int64_t shifted_time64(int64_t *out) __asm__("__time64");
int64_t shifted_time64(int64_t *out)
{
    int64_t now = next_time64(NULL);
    if (now == -1)
        return -1;
    now += kShiftSeconds;
    if (out != NULL)
        *out = now;
    return now;
}

int shifted_gettimeofday64(timeval64 *now, void *zone) __asm__("__gettimeofday64");
int shifted_gettimeofday64(timeval64 *now, void *zone)
{
    if (next_gettimeofday64(now, zone) != 0)
        return -1;
    if (now != NULL)
        now->tv_sec += kShiftSeconds;
    return 0;
}
#endif
