// SPDX-License-Identifier: MIT
#include <atomic>
#include <climits>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include "basesvc.h"
#include "sync_test_support.h"

namespace
{

// A library thread that reports in and then stays alive until released, so
// its id stays valid while a test works on it. Its last access to the
// handshake is the store to finished, after which the test may destroy it.
// What it reports is atomic because ThreadSanitizer does not see the order
// that sem_clockwait gives.
struct Handshake {
    // The thread sets started after storing its reports, and the destructor sets release to let
    // the thread end.
    bs_event_t started = nullptr;
    bs_event_t release = nullptr;
    std::atomic<void *> seen_user_data{nullptr};
    std::atomic<size_t> stack_size{0};
    std::atomic<bool> finished{false};

    Handshake()
    {
        bs_event_create("started", &started);
        bs_event_create("release", &release);
    }

    // Setting release comes first, so a test that returns early still ends its thread. The events
    // are destroyed only after finished is seen, because the thread may still be inside its wait
    // on release. Without that store the program aborts: the thread holds a pointer to this
    // object, which lives on the test's stack.
    ~Handshake()
    {
        bs_event_set(&release);
        if (!bs_test::eventually([this] { return finished.load(); })) {
            fprintf(stderr, "a library thread did not end\n");
            abort();
        }
        bs_event_destory(&started);
        bs_event_destory(&release);
    }
};

void *report_and_linger(void *user_data)
{
    Handshake *handshake = static_cast<Handshake *>(user_data);
    handshake->seen_user_data.store(user_data);
    pthread_attr_t attr;
    // Reads the attributes of the running thread, so the size is what it really got, not what was
    // asked for. On failure stack_size stays 0, which no test accepts.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        size_t stack_size = 0;
        pthread_attr_getstacksize(&attr, &stack_size);
        handshake->stack_size.store(stack_size);
        pthread_attr_destroy(&attr);
    }
    // Must follow the stores above: start_lingering returns once this event is set, and the tests
    // then read the reported values.
    bs_event_set(&handshake->started);
    // The result is ignored, so the thread also ends when nobody releases it within the bound.
    bs_event_wait(&handshake->release, bs_test::kBoundMs);
    handshake->finished.store(true);
    return nullptr;
}

// Returns only after the thread has reported in. The checks are EXPECT because gtest's ASSERT
// macros cannot be used in a function that returns a value.
bs_thread_t start_lingering(Handshake &handshake, uint32_t stack_size)
{
    _bsThreadParam_t param = {report_and_linger, stack_size, 7, &handshake};
    bs_thread_t thread = 0;
    EXPECT_EQ(bs_thread_create(&param, &thread), 0);
    // The thread works on its own copy of the record.
    param = _bsThreadParam_t{nullptr, 0, 0, nullptr};
    EXPECT_NE(thread, 0u);
    EXPECT_EQ(bs_event_wait(&handshake.started, bs_test::kBoundMs), 0);
    return thread;
}

// Asked of the C library at run time, since the default differs between systems.
size_t default_stack_size()
{
    pthread_attr_t attr;
    size_t size = 0;
    pthread_attr_init(&attr);
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    return size;
}

// The value that stands for a time-sharing thread in these tests. Requests from 0 up to one below
// it may be granted as SCHED_RR.
int16_t round_robin_max()
{
    return static_cast<int16_t>(sched_get_priority_max(SCHED_RR));
}

TEST(Thread, RunsEntryWithUserDataFromItsOwnCopy)
{
    Handshake handshake;
    start_lingering(handshake, 0);
    EXPECT_EQ(handshake.seen_user_data.load(), &handshake);
}

TEST(Thread, StackSizeBelowTheMinimumStartsWithTheDefault)
{
    Handshake handshake;
    // One byte is below PTHREAD_STACK_MIN, yet creation must still succeed.
    start_lingering(handshake, 1);
    EXPECT_EQ(handshake.stack_size.load(), default_stack_size());
}

TEST(Thread, AcceptedStackSizeIsApplied)
{
    const uint32_t requested = PTHREAD_STACK_MIN + 256 * 1024;
    // Without this gap the last check could not tell an applied size from a fallback to the
    // default.
    ASSERT_LT(requested, default_stack_size());
    Handshake handshake;
    start_lingering(handshake, requested);
    EXPECT_GE(handshake.stack_size.load(), requested);
    EXPECT_LT(handshake.stack_size.load(), default_stack_size());
}

TEST(Thread, TimeSharingThreadReadsAsTheLeastUrgentPriority)
{
    Handshake handshake;
    const bs_thread_t thread = start_lingering(handshake, 0);
    int16_t priority = -1;
    EXPECT_EQ(bs_thread_get_priority(thread, &priority), 0);
    EXPECT_EQ(priority, round_robin_max());
}

// Whether the system grants SCHED_RR depends on privilege (CI runs as root);
// the library reports 0 either way, and reading back shows which happened.
TEST(Thread, SetPriorityReportsTheOldOneAndReadsBackWhatTheSystemGranted)
{
    // Two requests in range and two outside it: with a maximum of 99 these are 0, 98, -1 and 1000.
    const int16_t requests[] = {0, static_cast<int16_t>(round_robin_max() - 1), -1, 1000};
    for (const int16_t requested : requests) {
        // A new thread for each request, so the old priority is the time-sharing value every time.
        Handshake handshake;
        const bs_thread_t thread = start_lingering(handshake, 0);
        int16_t old = -1;
        EXPECT_EQ(bs_thread_set_priority(thread, requested, &old), 0);
        EXPECT_EQ(old, round_robin_max());

        int policy = -1;
        sched_param param = {};
        ASSERT_EQ(pthread_getschedparam(thread, &policy, &param), 0);
        int16_t now = -1;
        EXPECT_EQ(bs_thread_get_priority(thread, &now), 0);
        if (policy == SCHED_RR) {
            EXPECT_EQ(now, requested);
        } else {
            EXPECT_EQ(policy, SCHED_OTHER);
            EXPECT_EQ(now, round_robin_max());
        }
        // The maximum itself is excluded. Out-of-range requests must leave the thread time-sharing
        // even where the system would grant SCHED_RR.
        const bool in_range = requested >= 0 && requested < round_robin_max();
        if (!in_range) {
            EXPECT_EQ(policy, SCHED_OTHER) << requested;
        }
    }
}

TEST(Thread, SetPriorityWithoutOldOutStillApplies)
{
    Handshake handshake;
    const bs_thread_t thread = start_lingering(handshake, 0);
    EXPECT_EQ(bs_thread_set_priority(thread, 3, nullptr), 0);
    int16_t now = -1;
    EXPECT_EQ(bs_thread_get_priority(thread, &now), 0);
    EXPECT_TRUE(now == 3 || now == round_robin_max()) << now;
}

TEST(Thread, NullOutReadsNothing)
{
    // Not a thread: with no out the id is never looked at.
    EXPECT_EQ(bs_thread_get_priority(static_cast<bs_thread_t>(1), nullptr), 0);
}

TEST(Thread, IdZeroIsRefused)
{
    // Refused calls must leave the out value alone, so 5 has to survive both of them.
    int16_t value = 5;
    EXPECT_EQ(bs_thread_destroy(0), -1);
    EXPECT_EQ(bs_thread_get_priority(0, &value), -1);
    EXPECT_EQ(bs_thread_set_priority(0, 1, &value), -1);
    EXPECT_EQ(value, 5);
}

TEST(Thread, DestroyLeavesTheThreadRunning)
{
    Handshake handshake;
    const bs_thread_t thread = start_lingering(handshake, 0);
    EXPECT_EQ(bs_thread_destroy(thread), 0);
    int16_t priority = -1;
    // The id must still answer after the destroy call, and the Handshake destructor then needs the
    // thread to run on to its finished store.
    EXPECT_EQ(bs_thread_get_priority(thread, &priority), 0);
    EXPECT_EQ(priority, round_robin_max());
}

TEST(Thread, GetIdIsTheCallersThread)
{
    bs_thread_t self = 0;
    EXPECT_EQ(bs_thread_get_id(&self), 0);
    EXPECT_TRUE(pthread_equal(self, pthread_self()));
}

} // namespace
