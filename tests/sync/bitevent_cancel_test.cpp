// SPDX-License-Identifier: MIT
// A thread cancelled while it blocks in an event-flag wait leaves the group
// as a wait that gave up does: its record leaves the waiters for the pool,
// and a later set wakes the waiters behind it, also for bits a clearing wait
// of the cancelled thread would have taken.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>

#include "basesvc.h"
#include "support/bitevent_view.h"
#include "support/bounds.h"
#include "support/thread_sanitizer.h"

namespace
{

constexpr unsigned int kBit = 0x1u;

struct group_wait {
    CXosBitsetEvent *group;
    unsigned int flags;
    unsigned int timeout_ms;
    std::atomic<int> result{-1};
    unsigned int seen = 0;
};

void *wait_on_group(void *arg)
{
    auto &wait = *static_cast<group_wait *>(arg);
    wait.result = bs_bitevent_wait(wait.flags, &wait.seen, wait.group, kBit, wait.timeout_ms);
    return nullptr;
}

pthread_t start_wait(group_wait &wait)
{
    pthread_t thread;
    if (pthread_create(&thread, nullptr, wait_on_group, &wait) != 0) {
        std::fputs("cannot start a waiting thread\n", stderr);
        std::abort();
    }
    return thread;
}

// A thread that does not end within the bound still uses the test's stack:
// the program ends rather than return under it. Polled on the monotonic
// clock: a deadline on the wall clock means nothing to a 32-bit time_t past
// 2038.
void *join_within_bound(pthread_t thread)
{
    void *result = nullptr;
    if (!bs_test::eventually([&] { return pthread_tryjoin_np(thread, &result) == 0; })) {
        std::fputs("a waiting thread did not end\n", stderr);
        std::abort();
    }
    return result;
}

struct cancel_case {
    const char *name;
    unsigned int flags;
};

const cancel_case kCases[] = {
    {"ClearingWaitWithoutDeadline", BITEVENT_WAIT_CLEAR},
    {"ClearingTimedWait", BITEVENT_WAIT_CLEAR | BITEVENT_WAIT_TIMED},
    {"TimedWaitForAny", BITEVENT_WAIT_ANY | BITEVENT_WAIT_TIMED},
};

class CancelledGroupWait : public testing::TestWithParam<cancel_case>
{
};

TEST_P(CancelledGroupWait, LeavesTheGroupAsAWaitThatGaveUp)
{
#ifdef BASESVC_UNDER_TSAN
    GTEST_SKIP() << "ThreadSanitizer does not follow a cancelled thread's unwinding";
#endif
    CXosBitsetEvent *group = nullptr;
    ASSERT_EQ(bs_bitevent_create("cancelled", &group), 0);

    group_wait cancelled{group, GetParam().flags, 600000};
    const pthread_t cancelled_thread = start_wait(cancelled);
    ASSERT_TRUE(bs_test::eventually([&] { return bs_test::bitevent_view::waiting(*group) == 1; }));
    ASSERT_EQ(pthread_cancel(cancelled_thread), 0);
    EXPECT_EQ(join_within_bound(cancelled_thread), PTHREAD_CANCELED);
    EXPECT_EQ(bs_test::bitevent_view::waiting(*group), 0u) << "the cancelled wait's record is still queued";
    EXPECT_EQ(bs_test::bitevent_view::pooled(*group), 1u);

    // A later waiter gets the bit a set brings, before its own deadline.
    const uint32_t queued_before = bs_test::bitevent_view::waiting(*group);
    group_wait later{group, BITEVENT_WAIT_ANY | BITEVENT_WAIT_TIMED | BITEVENT_WAIT_CLEAR, 600000};
    const pthread_t later_thread = start_wait(later);
    ASSERT_TRUE(bs_test::eventually([&] { return bs_test::bitevent_view::waiting(*group) == queued_before + 1; }));
    bs_bitevent_set(BITEVENT_OP_OR, nullptr, group, kBit);
    join_within_bound(later_thread);
    EXPECT_EQ(later.result, 0);
    EXPECT_EQ(later.seen, kBit);

    bs_bitevent_destory(group);
}

INSTANTIATE_TEST_SUITE_P(EveryKindOfWait, CancelledGroupWait, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<cancel_case> &info) { return info.param.name; });

} // namespace
