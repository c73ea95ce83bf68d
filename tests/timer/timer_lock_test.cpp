// SPDX-License-Identifier: MIT
// The service thread's stand-back before a pass, staged on one CPU with
// real-time threads of the test's own, so that the order of events is the
// scheduler's rule rather than luck: a pass thread holds the timer mutex
// while a caller blocks on it; the pass then unlocks and, as before every
// pass, stands back for waiting callers before it locks again. A caller of
// the pass's own priority must get the mutex first. One of lower priority
// cannot run while the pass does, and the stand-back must give up on it.
#include <atomic>
#include <cerrno>
#include <pthread.h>
#include <sched.h>

#include <gtest/gtest.h>

#include "basesvc.h"
#include "support/child_process.h"
#include "support/realtime_threads.h"
#include "sync/mutex_attr.h"
#include "timer/timer_lock.h"

namespace
{
constexpr int kNotPermitted = 77;
constexpr int kSetUpFailed = 78;
// What the child found, as its exit status.
constexpr int kCallerFirst = 1;
constexpr int kPassFirst = 2;

enum class Holder { none, caller, pass };

struct Stage {
    int cpu = 0;
    int pass_priority = 0;
    int caller_priority = 0; // once the caller blocks on the mutex
    pthread_t caller{};
    std::atomic<bool> caller_locking{false};
    bool caller_blocked = false;
    int start_result = 0;
    // Who locked the mutex first after the pass let it go; written under it.
    Holder first = Holder::none;
};

void take_turn(Stage &stage, Holder who)
{
    if (stage.first == Holder::none)
        stage.first = who;
}

void *caller(void *data)
{
    Stage &stage = *static_cast<Stage *>(data);
    stage.caller_locking = true;
    bs_internal::lock_timer_as_caller();
    take_turn(stage, Holder::caller);
    bs_mutex_unlock(g_bs_timer_mtx);
    return nullptr;
}

// The service thread's part: the caller starts above it on the shared CPU,
// so it runs at once, until it blocks on the mutex the pass holds; only
// then is it set to the priority the case stages.
void *pass(void *data)
{
    Stage &stage = *static_cast<Stage *>(data);
    bs_mutex_lock(g_bs_timer_mtx);
    stage.start_result =
        bs_test::start_pinned_thread(&stage.caller, SCHED_FIFO, stage.pass_priority + 10, stage.cpu, caller, &stage);
    if (stage.start_result != 0) {
        bs_mutex_unlock(g_bs_timer_mtx);
        return nullptr;
    }
    // Running again on the CPU the caller shares at a higher priority, this
    // thread knows that the caller blocked, and the flag says where.
    stage.caller_blocked = stage.caller_locking;
    sched_param param{};
    param.sched_priority = stage.caller_priority;
    pthread_setschedparam(stage.caller, SCHED_FIFO, &param);
    bs_mutex_unlock(g_bs_timer_mtx);
    bs_internal::let_waiting_callers_in();
    bs_mutex_lock(g_bs_timer_mtx);
    take_turn(stage, Holder::pass);
    bs_mutex_unlock(g_bs_timer_mtx);
    pthread_join(stage.caller, nullptr);
    return nullptr;
}

int stage_in_child(int caller_below_pass)
{
    if (bs_mutex_create("timer_mtx", &g_bs_timer_mtx) != 0)
        return kSetUpFailed;
    Stage stage;
    stage.cpu = bs_test::chosen_cpu();
    // Above the other staged cases of the suite, which may run at the same
    // time on the same CPU.
    stage.pass_priority = sched_get_priority_min(SCHED_FIFO) + 40;
    stage.caller_priority = stage.pass_priority - caller_below_pass;
    pthread_t thread;
    int result = bs_test::start_pinned_thread(&thread, SCHED_FIFO, stage.pass_priority, stage.cpu, pass, &stage);
    if (result == 0) {
        pthread_join(thread, nullptr);
        result = stage.start_result;
    }
    if (result != 0)
        return result == EPERM ? kNotPermitted : kSetUpFailed;
    if (!stage.caller_blocked)
        return kSetUpFailed;
    return stage.first == Holder::caller ? kCallerFirst : kPassFirst;
}

int staged_status(int caller_below_pass)
{
    return bs_test::child_status([caller_below_pass] { return stage_in_child(caller_below_pass); });
}

class TimerLock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (bs_test::under_valgrind())
            GTEST_SKIP() << "valgrind runs one thread at a time: priorities stage nothing there";
        if (bs_test::traced())
            GTEST_SKIP() << "a tracer stops every thread at its system calls: priorities stage nothing then";
    }
};

// A thread above the staged ones, such as the kernel's own, may take the
// CPU for longer than the stand-back while the pass yields; so the staging
// runs again, up to three times, while the pass comes first. Without the
// stand-back the pass comes first every time.
TEST_F(TimerLock, AWaitingCallerGetsTheMutexBeforeTheNextPass)
{
    int status = kPassFirst;
    for (int staging = 0; staging < 3 && status == kPassFirst; ++staging)
        status = staged_status(0);
    if (status == kNotPermitted)
        GTEST_SKIP() << "real-time scheduling is not permitted here (EPERM): the order cannot be staged";
    ASSERT_NE(status, bs_test::kChildHung) << "the pass or the caller never got the mutex";
    ASSERT_NE(status, kSetUpFailed) << "the caller did not block on the mutex first";
    EXPECT_EQ(status, kCallerFirst) << "the pass locked again over a waiting caller";
}

TEST_F(TimerLock, ThePassStopsStandingBackForACallerThatCannotRun)
{
    const int status = staged_status(5);
    if (status == kNotPermitted)
        GTEST_SKIP() << "real-time scheduling is not permitted here (EPERM): the order cannot be staged";
    ASSERT_NE(status, bs_test::kChildHung) << "the pass stood back for ever";
    ASSERT_NE(status, kSetUpFailed) << "the caller did not block on the mutex first";
    // A priority-inheriting unlock hands the mutex to its waiter, which then
    // runs boosted when the pass blocks on it.
    if (!bs_internal::mutexes_inherit_priority()) {
        EXPECT_EQ(status, kPassFirst) << "the caller ran below the pass's priority";
    }
}
} // namespace
