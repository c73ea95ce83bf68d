// SPDX-License-Identifier: MIT
// Misuses the layer can see cheaply, reported on standard error by debug
// builds (NDEBUG unset) and left alone, at no cost, by release builds: a
// memory resource destroyed with blocks still allocated from it, and an
// event group destroyed while a thread is inside it, which also ends the
// process before the group's semaphores go from under the waiter.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory_resource>
#include <optional>
#include <string>

#include "basesvc.hpp"
#include "cpp/cpp_test_support.h"

namespace
{
using bs_test::BoundedThread;

#ifdef NDEBUG
constexpr bool kChecked = false;
#else
constexpr bool kChecked = true;
#endif

// The blocks are not touched after their resource has gone: an arena's
// memory is unmapped with it; a heap block is still malloc's, and freed.
TEST(CppMisuse, AResourceDestroyedWithBlocksOutstandingSaysSo)
{
    {
        testing::internal::CaptureStderr();
        std::optional<bs::arena_resource> arena(std::in_place, "leaky-arena", 256);
        (void)arena->allocate(16, 4);
        (void)arena->allocate(8, 64);
        void *returned = arena->allocate(8);
        arena->deallocate(returned, 8);
        arena.reset();
        const std::string said = testing::internal::GetCapturedStderr();
        // 16 bytes, and 8 + 64 to align the second block inside.
        EXPECT_EQ(said, kChecked ? "bs::arena_resource \"leaky-arena\": destroyed with 88 byte(s) in blocks still "
                                   "allocated from it\n"
                                 : "");
    }
    {
        testing::internal::CaptureStderr();
        std::optional<bs::heap_resource> heap(std::in_place, "leaky-heap");
        void *block = heap->allocate(32);
        heap.reset();
        std::free(block);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, kChecked ? "bs::heap_resource \"leaky-heap\": destroyed with 1 block(s) still allocated "
                                   "from it\n"
                                 : "");
    }
    testing::internal::CaptureStderr();
    {
        bs::arena_resource tidy("tidy", 256);
        std::pmr::vector<int> numbers({1, 2, 3}, &tidy);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a resource that outlives its container is quiet";
}

// Set when the traced group's waiter has enqueued itself: the library traces
// "[NitWait] %x -start" after that and before it blocks.
bs::event *g_waiter_enqueued = nullptr;

TEST(CppMisuse, AGroupDestroyedWithAWaiterEndsTheProcessInDebugBuilds)
{
    if (!kChecked)
        GTEST_SKIP() << "release builds do not check; the misuse itself would be undefined";
    const auto destroy_under_a_waiter = [] {
        auto *group = new bs::event_group("doomed");
        bs::event enqueued;
        g_waiter_enqueued = &enqueued;
        gg_nit_event_hand = group->native_handle();
        BoundedThread waiter([&] { (void)group->wait_any(0x1); });
        if (!enqueued.wait_for(bs_test::kBound))
            std::_Exit(3);
        delete group;
    };
    EXPECT_DEATH(destroy_under_a_waiter(), "^bs::event_group: destroyed while 1 thread\\(s\\) wait on it or set it\n");
}
} // namespace

// The application's own trace function takes the place of the library's.
void _bssvc_trace(const char *format, ...)
{
    if (g_waiter_enqueued != nullptr && std::strstr(format, "-start") != nullptr)
        g_waiter_enqueued->set();
}
