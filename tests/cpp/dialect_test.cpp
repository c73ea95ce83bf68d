// SPDX-License-Identifier: MIT
// The layer in the dialects of embedded C++: a constructor that cannot
// create its object throws std::system_error, or, built without exceptions,
// ends the process with "<what>: <cause>" on standard error; the
// std::error_code forms report the same cause in every build. Built without
// RTTI, resources compare equal by identity only.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory_resource>
#include <optional>
#include <string>
#include <system_error>

#include "basesvc.hpp"

namespace
{
using std::chrono::milliseconds;

struct Failure {
    const char *message; // what a throw's what() or the abort's line says
    std::errc cause;
    std::function<void()> construct;
    std::function<void(std::error_code &)> construct_or_report;
};

// Each case fails while a timer service runs, the first because it does.
const Failure kFailures[] = {
    {"bs::timer_service: Device or resource busy", std::errc::device_or_resource_busy, [] { bs::timer_service s; },
     [](std::error_code &e) { bs::timer_service s(e); }},
    {"bs::timer: Invalid argument", std::errc::invalid_argument, [] { bs::timer t(milliseconds(-1), [] {}); },
     [](std::error_code &e) {
         bs::timer t(
             milliseconds(-1), [] {}, e);
     }},
    {"bs::arena_resource: Invalid argument", std::errc::invalid_argument, [] { bs::arena_resource a("none", 0); },
     [](std::error_code &e) { bs::arena_resource a("none", 0, e); }},
};

TEST(CppDialect, AFailedConstructorThrowsOrEndsTheProcessWithItsCause)
{
    bs::timer_service service;
    for (const Failure &f : kFailures) {
        SCOPED_TRACE(f.message);
        std::error_code error;
        f.construct_or_report(error);
        EXPECT_EQ(error, f.cause);
#if defined(__cpp_exceptions)
        try {
            f.construct();
            ADD_FAILURE() << "no exception";
        } catch (const std::system_error &thrown) {
            EXPECT_EQ(thrown.code(), f.cause);
            EXPECT_STREQ(thrown.what(), f.message);
        }
#else
        // gtest's death tests fork (re-executing, the threadsafe style, is
        // beyond qemu-arm); the child only reads the service's flag and
        // writes its line, so the service thread it lacks does not matter.
        EXPECT_DEATH(f.construct(), std::string("^") + f.message + "\n");
#endif
    }
    std::error_code error = std::make_error_code(std::errc::interrupted);
    bs::event_group created("created", error);
    EXPECT_FALSE(error) << "a success clears the code";
}

TEST(CppDialect, ResourcesAreEqualWhenEitherCanFreeTheOthersBlocks)
{
    bs::heap_resource heap("heap");
    bs::allocator_resource same_allocator(heap.native_handle());
    bs::arena_resource arena("arena", 64);
    EXPECT_TRUE(heap.is_equal(heap));
    EXPECT_FALSE(heap.is_equal(arena));
    EXPECT_FALSE(heap.is_equal(*std::pmr::new_delete_resource()));
#if defined(__GXX_RTTI) || defined(__cpp_rtti)
    EXPECT_TRUE(heap.is_equal(same_allocator)) << "RTTI tells the other resource's kind and allocator";
#else
    EXPECT_FALSE(heap.is_equal(same_allocator)) << "without RTTI only identity can be told";
#endif
}
} // namespace
