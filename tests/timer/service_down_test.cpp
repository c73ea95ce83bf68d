// SPDX-License-Identifier: MIT
#include <cstdint>

#include <gtest/gtest.h>

#include "basesvc.h"

namespace
{
// The service's globals as the program found them when it started: read by
// this file's initialisation, before main and so before any test, whichever
// runs first. The library's values are in its data image from the moment it
// is loaded.
struct ServiceGlobals {
    // Kept as integers so that the handles can be compared with an all-ones pattern.
    uintptr_t mutex;
    uintptr_t group;
    bs_thread_t thread;
    int inited;
    bs_min_heap_t heap;
};
const ServiceGlobals kAtStart = {reinterpret_cast<uintptr_t>(g_bs_timer_mtx),
                                 reinterpret_cast<uintptr_t>(g_bs_timer_evt), g_bs_timer_thr, g_bs_timer_inited,
                                 g_bs_timer_heap};

TEST(TimerServiceDown, HandlesStartWithAllBitsSet)
{
    EXPECT_EQ(kAtStart.mutex, ~uintptr_t{0});
    EXPECT_EQ(kAtStart.group, ~uintptr_t{0});
    EXPECT_EQ(kAtStart.thread, ~bs_thread_t{0});
    EXPECT_EQ(kAtStart.inited, 0);
    EXPECT_EQ(kAtStart.heap.items, nullptr);
    EXPECT_EQ(kAtStart.heap.count, 0u);
    EXPECT_EQ(kAtStart.heap.capacity, 0u);
}

// Shared by the tests before the first init and after a teardown, so both states must give the
// same answers: create and run fail with -1, while the other calls return 0 as no-ops.
void check_service_is_down()
{
    const _bsTimerParam_t param{10, 0, nullptr, nullptr};
    // A marker address that is compared but not dereferenced. It shows that a refused create
    // leaves the caller's pointer as it was.
    _bsTimerId_t *untouched = reinterpret_cast<_bsTimerId_t *>(0x10);
    EXPECT_EQ(bs_timer_create(&param, &untouched), -1);
    EXPECT_EQ(untouched, reinterpret_cast<_bsTimerId_t *>(0x10));
    _bsTimerId_t record{-1, 0, 10, 0, nullptr, nullptr};
    EXPECT_EQ(bs_timer_run(&record), -1);
    // An index of -1 means the timer is not in the heap, and a refused run must leave it so.
    EXPECT_EQ(record.heap_index, -1);
    EXPECT_EQ(bs_timer_stop(&record), 0);
    EXPECT_EQ(bs_timer_destory(&record), 0); // not freed: it lives on the stack
    EXPECT_EQ(bs_timer_global_stop(), 0);
    EXPECT_EQ(bs_timer_global_uninit(), 0);
    EXPECT_EQ(bs_timer_global_start(), 0);
}

TEST(TimerServiceDown, BeforeInitCreateAndRunRefuseAndTheRestDoNothing)
{
    check_service_is_down();
}

TEST(TimerServiceDown, NullArguments)
{
    // With the service up, the failures below can come only from the null arguments.
    ASSERT_EQ(bs_timer_global_init(), 0);
    const _bsTimerParam_t param{10, 0, nullptr, nullptr};
    _bsTimerId_t *untouched = reinterpret_cast<_bsTimerId_t *>(0x10);
    EXPECT_EQ(bs_timer_create(nullptr, &untouched), -1);
    EXPECT_EQ(untouched, reinterpret_cast<_bsTimerId_t *>(0x10));
    EXPECT_EQ(bs_timer_create(&param, nullptr), -1);
    EXPECT_EQ(bs_timer_run(nullptr), -1);
    EXPECT_EQ(bs_timer_stop(nullptr), 0);
    EXPECT_EQ(bs_timer_destory(nullptr), 0);
    bs_timer_global_stop();
    EXPECT_EQ(bs_timer_global_uninit(), 0);
}

TEST(TimerServiceDown, CreatedTimersCopyTheirParametersAndStartStopped)
{
    ASSERT_EQ(bs_timer_global_init(), 0);
    int context = 0;
    auto callback = [](_bsTimerId_t *, void *) {};
    const _bsTimerParam_t param{1234, 7, &context, callback};
    _bsTimerId_t *timer = nullptr;
    ASSERT_EQ(bs_timer_create(&param, &timer), 0);
    ASSERT_NE(timer, nullptr);
    // Creating a timer does not put it in the heap; that takes bs_timer_run.
    EXPECT_EQ(timer->heap_index, -1);
    EXPECT_EQ(timer->interval, 1234u);
    EXPECT_EQ(timer->repeat, 7);
    EXPECT_EQ(timer->user_data, &context);
    // The cast converts the captureless lambda to the function pointer type of the field, so two
    // pointers are compared.
    EXPECT_EQ(timer->callback, static_cast<bs_timer_callback_t>(callback));
    // A timer that is not running stays with its caller and is not freed by teardown, so it has to
    // be destroyed here.
    EXPECT_EQ(bs_timer_destory(timer), 0);
    bs_timer_global_stop();
    EXPECT_EQ(bs_timer_global_uninit(), 0);
}

TEST(TimerServiceDown, AfterTeardownTheServiceIsDownAgain)
{
    ASSERT_EQ(bs_timer_global_init(), 0);
    bs_timer_global_stop();
    ASSERT_EQ(bs_timer_global_uninit(), 0);
    check_service_is_down();
}
} // namespace
