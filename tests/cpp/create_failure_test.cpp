// Constructors that cannot create their object throw std::system_error and
// leave nothing behind. The failures are injected by interposing the
// platform calls the library makes while creating.
#include <gtest/gtest.h>

#include <cerrno>
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <system_error>

#include "basesvc.hpp"
#include "cpp/cpp_test_support.h"

namespace
{
thread_local int t_attr_failures = 0;
#ifndef BASESVC_UNDER_SANITIZER
thread_local int t_sem_failures = 0;
#endif

template <class Construct> std::error_code code_of(Construct construct)
{
    try {
        construct();
    } catch (const std::system_error &error) {
        return error.code();
    }
    return {};
}
} // namespace

extern "C" int pthread_mutexattr_init(pthread_mutexattr_t *attr)
{
    using Init = int (*)(pthread_mutexattr_t *);
    static const Init real = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "pthread_mutexattr_init"));
    if (t_attr_failures > 0) {
        --t_attr_failures;
        return ENOMEM;
    }
    return real(attr);
}

// The sanitizers intercept sem_init themselves; an interposer of our own
// would displace theirs.
#ifndef BASESVC_UNDER_SANITIZER
extern "C" int sem_init(sem_t *sem, int pshared, unsigned int value)
{
    using Init = int (*)(sem_t *, int, unsigned int);
    static const Init real = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "sem_init"));
    if (t_sem_failures > 0) {
        --t_sem_failures;
        errno = ENOSPC;
        return -1;
    }
    return real(sem, pshared, value);
}
#endif

namespace
{
TEST(CppCreateFailure, AMutexThatCannotBeCreatedThrows)
{
    t_attr_failures = 1;
    EXPECT_EQ(code_of([] { bs::mutex mutex; }), std::errc::not_enough_memory);
    EXPECT_EQ(t_attr_failures, 0) << "the failure was not injected";
    bs::mutex works;
    EXPECT_TRUE(works.try_lock());
    works.unlock();
}

TEST(CppCreateFailure, AnEventThatCannotBeCreatedThrowsThePlatformsCause)
{
#ifdef BASESVC_UNDER_SANITIZER
    GTEST_SKIP() << "sem_init cannot be interposed under a sanitizer";
#else
    t_sem_failures = 1;
    EXPECT_EQ(code_of([] { bs::event event; }), std::errc::no_space_on_device);
    EXPECT_EQ(t_sem_failures, 0) << "the failure was not injected";
    bs::event works;
    works.set();
    EXPECT_TRUE(works.try_wait());
#endif
}
} // namespace
