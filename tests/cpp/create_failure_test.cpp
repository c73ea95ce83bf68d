// Constructors that cannot create their object throw std::system_error and
// leave nothing behind. The failures are injected by interposing the
// platform calls the library makes while creating: the shared library's
// references to them resolve to this executable's definitions first.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <new>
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
thread_local int t_new_failures = 0;
thread_local int t_realloc_failures = 0;
#endif

// Makes the next call counted by failures fail, runs construct and returns
// the code of the std::system_error it threw (none: a default code).
template <class Construct> std::error_code code_when_one_call_fails(int &failures, Construct construct)
{
    failures = 1;
    std::error_code code;
    try {
        construct();
    } catch (const std::system_error &error) {
        code = error.code();
    }
    EXPECT_EQ(failures, 0) << "the failure was not injected";
    failures = 0;
    return code;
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

// The sanitizers intercept sem_init and the allocation functions
// themselves; an interposer of our own would displace theirs.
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

// The library creates its event groups and allocator records with the
// non-throwing operator new. The blocks still come from the ordinary one, so
// they are freed by the ordinary delete.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    if (t_new_failures > 0) {
        --t_new_failures;
        return nullptr;
    }
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// Timer records come from realloc.
extern "C" void *realloc(void *block, std::size_t size)
{
    using Realloc = void *(*)(void *, std::size_t);
    static const Realloc real = reinterpret_cast<Realloc>(dlsym(RTLD_NEXT, "realloc"));
    if (t_realloc_failures > 0) {
        --t_realloc_failures;
        return nullptr;
    }
    return real(block, size);
}
#endif

namespace
{
TEST(CppCreateFailure, AMutexThatCannotBeCreatedThrows)
{
    EXPECT_EQ(code_when_one_call_fails(t_attr_failures, [] { bs::mutex mutex; }), std::errc::not_enough_memory);
    bs::mutex works;
    EXPECT_TRUE(works.try_lock());
    works.unlock();
}

TEST(CppCreateFailure, AnEventThatCannotBeCreatedThrowsThePlatformsCause)
{
#ifdef BASESVC_UNDER_SANITIZER
    GTEST_SKIP() << "sem_init cannot be interposed under a sanitizer";
#else
    EXPECT_EQ(code_when_one_call_fails(t_sem_failures, [] { bs::event event; }), std::errc::no_space_on_device);
    bs::event works;
    works.set();
    EXPECT_TRUE(works.try_wait());
#endif
}

#ifdef BASESVC_UNDER_SANITIZER
TEST(CppCreateFailure, AllocationFailuresCannotBeInjectedUnderASanitizer)
{
    GTEST_SKIP() << "the sanitizers own operator new and realloc";
}
#else
// valgrind puts its own allocation functions in place of every definition,
// ours included; the injection is then not in effect and is skipped.
bool allocation_failures_take_effect()
{
    t_new_failures = 1;
    void *probe = ::operator new(16, std::nothrow);
    const bool taken = probe == nullptr;
    t_new_failures = 0;
    ::operator delete(probe);
    return taken;
}

#define SKIP_UNLESS_ALLOCATION_FAILURES_TAKE_EFFECT()                                                                  \
    if (!allocation_failures_take_effect())                                                                            \
    GTEST_SKIP() << "the allocation functions are replaced by a tool"

TEST(CppCreateFailure, AnEventGroupThatCannotBeCreatedThrows)
{
    SKIP_UNLESS_ALLOCATION_FAILURES_TAKE_EFFECT();
    EXPECT_EQ(code_when_one_call_fails(t_new_failures, [] { bs::event_group group("no room"); }),
              std::errc::not_enough_memory);
    bs::event_group works("room");
    EXPECT_EQ(works.set(0x5), 0x5u);
    EXPECT_EQ(works.wait_any(0x4, std::chrono::milliseconds(0)), 0x4u);
}

TEST(CppCreateFailure, AHeapResourceThatCannotBeCreatedThrows)
{
    SKIP_UNLESS_ALLOCATION_FAILURES_TAKE_EFFECT();
    EXPECT_EQ(code_when_one_call_fails(t_new_failures, [] { bs::heap_resource heap("no room"); }),
              std::errc::not_enough_memory);
    bs::heap_resource works("room");
    void *block = works.allocate(64);
    EXPECT_NE(block, nullptr);
    works.deallocate(block, 64);
}

TEST(CppCreateFailure, ATimerThatCannotBeCreatedThrowsAndFreesItsCallable)
{
    SKIP_UNLESS_ALLOCATION_FAILURES_TAKE_EFFECT();
    bs::timer_service service;
    auto callable_alive = std::make_shared<int>(0);
    EXPECT_EQ(code_when_one_call_fails(t_realloc_failures,
                                       [&] { bs::timer timer(std::chrono::milliseconds(1), [callable_alive] {}); }),
              std::errc::not_enough_memory);
    EXPECT_EQ(callable_alive.use_count(), 1) << "the failed timer kept its callable";

    bs::event fired;
    bs::timer works(std::chrono::milliseconds(1), [&fired] { fired.set(); });
    ASSERT_TRUE(works.start());
    EXPECT_TRUE(fired.wait_for(cpp_test::kBound));
}
#endif
} // namespace
