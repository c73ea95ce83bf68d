// SPDX-License-Identifier: MIT
#ifndef BASESVC_TESTS_SUPPORT_TIME_ABI_H
#define BASESVC_TESTS_SUPPORT_TIME_ABI_H

// glibc on a 32-bit target has two entries for each function that takes or
// gives a time value: the plain name for a 32-bit time_t, and one for a
// 64-bit time_t (glibc 2.34 on) that a program built with _TIME_BITS=64
// binds to instead. The library binds to the entries of its own build, which
// need not be this test's, so a test that replaces such a function replaces
// both entries: the one its own declarations bind to, and the other one,
// whose name and layout are given here.
#include <cstdint>
#include <ctime>
#include <sys/time.h>

#if defined(__GLIBC__) && __TIMESIZE == 32 && __GLIBC_PREREQ(2, 34)
#define BS_TEST_OTHER_TIME_ABI 1
#else
#define BS_TEST_OTHER_TIME_ABI 0
#endif

#if BS_TEST_OTHER_TIME_ABI && defined(__USE_TIME_BITS64)
#define BS_TEST_OWN_ENTRY(plain, time64) #time64
#define BS_TEST_OTHER_ENTRY(plain, time64) #plain
#else
#define BS_TEST_OWN_ENTRY(plain, time64) #plain
#define BS_TEST_OTHER_ENTRY(plain, time64) #time64
#endif

namespace bs_test::time_abi
{
#if BS_TEST_OTHER_TIME_ABI && defined(__USE_TIME_BITS64)
struct other_timespec {
    int32_t tv_sec;
    int32_t tv_nsec;
};
struct other_timeval {
    int32_t tv_sec;
    int32_t tv_usec;
};
#elif BS_TEST_OTHER_TIME_ABI
struct other_timespec {
    int64_t tv_sec;
    int32_t tv_nsec;
    int32_t padding;
};
struct other_timeval {
    int64_t tv_sec;
    int64_t tv_usec;
};
#endif

#if BS_TEST_OTHER_TIME_ABI
// The other time ABI's clock_gettime, answered by this program's own.
inline int clock_gettime_as_other(clockid_t clock, other_timespec *now)
{
    timespec own{};
    const int result = clock_gettime(clock, &own);
    now->tv_sec = own.tv_sec;
    now->tv_nsec = own.tv_nsec;
    return result;
}
#endif

// The library builds its code with a 64-bit time_t wherever the C library
// has one.
constexpr bool kCLibraryHasTime64 = sizeof(time_t) == 8 || BS_TEST_OTHER_TIME_ABI;

#if BS_TEST_OTHER_TIME_ABI && !defined(__USE_TIME_BITS64)
extern "C" int64_t time_abi_time64(int64_t *out) noexcept __asm__("__time64");
extern "C" tm *time_abi_localtime64_r(const int64_t *seconds, tm *fields) noexcept __asm__("__localtime64_r");
#endif

// The wall clock in whole seconds, read in 64 bits whatever this program's
// time ABI. False when the C library cannot represent the current time (a
// 32-bit time_t past 2038 before glibc 2.34).
inline bool wall_clock_seconds(int64_t *seconds)
{
#if BS_TEST_OTHER_TIME_ABI && !defined(__USE_TIME_BITS64)
    *seconds = time_abi_time64(nullptr);
    return *seconds != -1;
#else
    *seconds = time(nullptr);
    return *seconds != -1;
#endif
}

// localtime_r for a 64-bit count of seconds, whatever this program's time
// ABI. False when the C library cannot convert it.
inline bool local_fields(int64_t seconds, tm *fields)
{
#if BS_TEST_OTHER_TIME_ABI && !defined(__USE_TIME_BITS64)
    return time_abi_localtime64_r(&seconds, fields) != nullptr;
#else
    if (static_cast<int64_t>(static_cast<time_t>(seconds)) != seconds)
        return false;
    const time_t value = static_cast<time_t>(seconds);
    return localtime_r(&value, fields) != nullptr;
#endif
}
} // namespace bs_test::time_abi

// A program that replaces clock_gettime puts this once at file scope, where
// it defines the other time ABI's entry too, answered by the replacement: the
// program then sees the library's reads whichever entry the library binds to.
#if BS_TEST_OTHER_TIME_ABI
#define BS_TEST_ANSWER_OTHER_CLOCK_GETTIME()                                                                           \
    extern "C" int bs_test_other_clock_gettime(                                                                        \
        clockid_t clock,                                                                                               \
        bs_test::time_abi::other_timespec *now) noexcept __asm__(BS_TEST_OTHER_ENTRY(clock_gettime,                    \
                                                                                     __clock_gettime64));              \
    extern "C" int bs_test_other_clock_gettime(clockid_t clock, bs_test::time_abi::other_timespec *now) noexcept       \
    {                                                                                                                  \
        return bs_test::time_abi::clock_gettime_as_other(clock, now);                                                  \
    }
#else
#define BS_TEST_ANSWER_OTHER_CLOCK_GETTIME()
#endif

#endif
