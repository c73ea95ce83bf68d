// SPDX-License-Identifier: MIT
// Constructors that cannot create their object throw std::system_error and
// leave nothing behind. The failures are injected through the fault
// interposers: the shared library's references to the platform calls it
// makes while creating resolve to this executable's definitions first.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "basesvc.hpp"
#include "cpp/cpp_test_support.h"
#include "fault/fail_nth_call.h"

namespace
{
using fault::call;

// Makes the next call of which fail, runs construct and returns the code of
// the std::system_error it threw (none: a default code).
template <class Construct> std::error_code code_when_one_call_fails(call which, Construct construct)
{
    fault::arm(which, 1);
    std::error_code code;
    try {
        construct();
    } catch (const std::system_error &error) {
        code = error.code();
    }
    EXPECT_TRUE(fault::reached()) << "the failure was not injected";
    fault::arm(call::none, 0);
    return code;
}
} // namespace

namespace
{
#if !FAULTS_ENABLED
TEST(CppCreateFailure, FailuresCannotBeInjectedUnderASanitizer)
{
    GTEST_SKIP() << "the sanitizers own the functions the failures are injected through";
}
#else
TEST(CppCreateFailure, AMutexThatCannotBeCreatedThrows)
{
    EXPECT_EQ(code_when_one_call_fails(call::pthread_mutexattr_init, [] { bs::mutex mutex; }),
              std::errc::not_enough_memory);
    bs::mutex works;
    EXPECT_TRUE(works.try_lock());
    works.unlock();
}

TEST(CppCreateFailure, AnEventThatCannotBeCreatedThrowsThePlatformsCause)
{
    EXPECT_EQ(code_when_one_call_fails(call::sem_init, [] { bs::event event; }), std::errc::no_space_on_device);
    bs::event works;
    works.set();
    EXPECT_TRUE(works.try_wait());
}

// valgrind puts its own allocation functions in place of every definition,
// ours included; the injection is then not in effect and is skipped. The
// call goes through a volatile pointer, which the compiler cannot see
// through to drop a malloc whose block is only freed.
bool allocation_failures_take_effect()
{
    void *(*volatile allocate)(size_t) = malloc;
    fault::arm(call::malloc, 1);
    void *probe = allocate(16);
    fault::arm(call::none, 0);
    free(probe);
    return probe == nullptr;
}

#define SKIP_UNLESS_ALLOCATION_FAILURES_TAKE_EFFECT()                                                                  \
    if (!allocation_failures_take_effect())                                                                            \
    GTEST_SKIP() << "the allocation functions are replaced by a tool"

TEST(CppCreateFailure, AnEventGroupThatCannotBeCreatedThrows)
{
    SKIP_UNLESS_ALLOCATION_FAILURES_TAKE_EFFECT();
    EXPECT_EQ(code_when_one_call_fails(call::malloc, [] { bs::event_group group("no room"); }),
              std::errc::not_enough_memory);
    bs::event_group works("room");
    EXPECT_EQ(works.set(0x5), 0x5u);
    EXPECT_EQ(works.wait_any(0x4, std::chrono::milliseconds(0)), 0x4u);
}

TEST(CppCreateFailure, AHeapResourceThatCannotBeCreatedThrows)
{
    SKIP_UNLESS_ALLOCATION_FAILURES_TAKE_EFFECT();
    EXPECT_EQ(code_when_one_call_fails(call::malloc, [] { bs::heap_resource heap("no room"); }),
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
    // A timer that fires first shows the service works, and leaves its
    // thread past its first wait, which grows the group's waiter array with
    // realloc: the one call that fails below is then the timer's own.
    bs::event fired;
    bs::timer works(std::chrono::milliseconds(1), [&fired] { fired.set(); });
    ASSERT_TRUE(works.start());
    ASSERT_TRUE(fired.wait_for(cpp_test::kBound));

    auto callable_alive = std::make_shared<int>(0);
    EXPECT_EQ(code_when_one_call_fails(call::realloc,
                                       [&] { bs::timer timer(std::chrono::milliseconds(1), [callable_alive] {}); }),
              std::errc::not_enough_memory);
    EXPECT_EQ(callable_alive.use_count(), 1) << "the failed timer kept its callable";
}
#endif
} // namespace
