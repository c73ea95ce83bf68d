// SPDX-License-Identifier: MIT
// Constructors that cannot create their object report the cause and leave
// nothing behind. The failures are injected through the fault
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
using bs_test::fault::call;

// Makes the next call of which fail, runs construct with the non-throwing
// form of a constructor and returns the cause it left (none: a clear code).
template <class Construct> std::error_code code_when_one_call_fails(call which, Construct construct)
{
    bs_test::fault::arm(which, 1);
    std::error_code code = std::make_error_code(std::errc::interrupted);
    construct(code);
    EXPECT_TRUE(bs_test::fault::reached()) << "the failure was not injected";
    bs_test::fault::arm(call::none, 0);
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
TEST(CppCreateFailure, AMutexThatCannotBeCreatedFails)
{
    EXPECT_EQ(
        code_when_one_call_fails(call::pthread_mutexattr_init, [](std::error_code &error) { bs::mutex mutex(error); }),
        std::errc::not_enough_memory);
    bs::mutex works;
    EXPECT_TRUE(works.try_lock());
    works.unlock();
}

TEST(CppCreateFailure, AnEventThatCannotBeCreatedGivesThePlatformsCause)
{
    EXPECT_EQ(code_when_one_call_fails(call::sem_init, [](std::error_code &error) { bs::event event(error); }),
              std::errc::no_space_on_device);
    bs::event works;
    works.set();
    EXPECT_TRUE(works.try_wait());
}

#define SKIP_UNLESS_ALLOCATION_FAILURES_TAKE_EFFECT()                                                                  \
    if (!bs_test::fault::allocation_failures_take_effect())                                                            \
    GTEST_SKIP() << "the allocation functions are replaced by a tool"

TEST(CppCreateFailure, AnEventGroupThatCannotBeCreatedFails)
{
    SKIP_UNLESS_ALLOCATION_FAILURES_TAKE_EFFECT();
    EXPECT_EQ(
        code_when_one_call_fails(call::malloc, [](std::error_code &error) { bs::event_group group("no room", error); }),
        std::errc::not_enough_memory);
    bs::event_group works("room");
    EXPECT_EQ(works.set(0x5), 0x5u);
    EXPECT_EQ(works.wait_any(0x4, std::chrono::milliseconds(0)), 0x4u);
}

TEST(CppCreateFailure, AHeapResourceThatCannotBeCreatedFails)
{
    SKIP_UNLESS_ALLOCATION_FAILURES_TAKE_EFFECT();
    EXPECT_EQ(code_when_one_call_fails(call::malloc,
                                       [](std::error_code &error) { bs::heap_resource heap("no room", error); }),
              std::errc::not_enough_memory);
    bs::heap_resource works("room");
    void *block = works.allocate(64);
    EXPECT_NE(block, nullptr);
    works.deallocate(block, 64);
}

TEST(CppCreateFailure, ATimerThatCannotBeCreatedFailsAndFreesItsCallable)
{
    SKIP_UNLESS_ALLOCATION_FAILURES_TAKE_EFFECT();
    bs::timer_service service;
    // A timer that fires first shows the service works, and leaves its
    // thread past its first wait, which grows the group's waiter array with
    // realloc: the one call that fails below is then the timer's own.
    bs::event fired;
    bs::timer works(std::chrono::milliseconds(1), [&fired] { fired.set(); });
    ASSERT_TRUE(works.start());
    ASSERT_TRUE(fired.wait_for(bs_test::kBound));

    auto callable_alive = std::make_shared<int>(0);
    // The service thread may still be on its way back to its wait when the
    // failure is armed, and a reallocation of its own may take it: the timer
    // is then made, and the next attempt finds the thread asleep.
    std::error_code code;
    for (int attempt = 0; attempt < 10 && !code; ++attempt)
        code = code_when_one_call_fails(call::realloc, [&](std::error_code &error) {
            bs::timer timer(
                std::chrono::milliseconds(1), [callable_alive] {}, error);
        });
    EXPECT_EQ(code, std::errc::not_enough_memory);
    EXPECT_EQ(callable_alive.use_count(), 1) << "the failed timer kept its callable";
}
#endif
} // namespace
