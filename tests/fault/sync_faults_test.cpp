// SPDX-License-Identifier: MIT
#include <atomic>
#include <cerrno>

#include "fault/sweep.h"
#include "support/bitevent_view.h"

// The sync family under every single failure of the system calls it makes:
// each call either works or reports the failure, never crashes, never hangs,
// never hands out an object that does not work.
namespace
{
using bs_test::fault::call;

// Starts a thread, again if the first attempt was refused (one call fails
// per run), which it must report as -1. 0 when it started.
int start_thread(bs_thread_entry_t entry, void *user_data)
{
    const _bsThreadParam_t param{entry, 0, 0, user_data};
    bs_thread_t id = 0;
    const int first = bs_thread_create(&param, &id);
    if (first == 0)
        return 0;
    if (first != -1)
        return first;
    return bs_thread_create(&param, &id);
}

struct TryLock {
    bs_mutex_t mutex;
    std::atomic<int> result{-1};
};

void *try_lock_from_another_thread(void *user_data)
{
    TryLock &attempt = *static_cast<TryLock *>(user_data);
    const int result = pthread_mutex_trylock(attempt.mutex);
    if (result == 0)
        pthread_mutex_unlock(attempt.mutex);
    attempt.result = result;
    return nullptr;
}

// A mutex that was created excludes other threads and is recursive.
int mutex_scenario()
{
    bs_mutex_t mutex = nullptr;
    if (bs_mutex_create("m", &mutex) != 0) {
        SCENARIO_CHECK(mutex == nullptr);
        SCENARIO_CHECK(bs_mutex_create("m", &mutex) == 0);
    }
    SCENARIO_CHECK(bs_mutex_lock(mutex) == 0);
    SCENARIO_CHECK(bs_mutex_lock(mutex) == 0);
    TryLock attempt;
    attempt.mutex = mutex;
    SCENARIO_CHECK(start_thread(try_lock_from_another_thread, &attempt) == 0);
    SCENARIO_CHECK(bs_test::eventually([&] { return attempt.result != -1; }));
    SCENARIO_CHECK(attempt.result == EBUSY);
    SCENARIO_CHECK(bs_mutex_unlock(mutex) == 0);
    SCENARIO_CHECK(bs_mutex_unlock(mutex) == 0);
    SCENARIO_CHECK(bs_mutex_destroy(mutex) == 0);
    return 0;
}

void *set_event(void *user_data)
{
    bs_event_set(static_cast<bs_event_t *>(user_data));
    return nullptr;
}

// An event that was created is set by a thread that was started; a wait
// whose clock read failed may give up at once, the next one takes the set.
int event_and_thread_scenario()
{
    bs_event_t event = nullptr;
    if (bs_event_create("e", &event) != 0) {
        SCENARIO_CHECK(event == nullptr);
        SCENARIO_CHECK(bs_event_create("e", &event) == 0);
    }
    SCENARIO_CHECK(start_thread(set_event, &event) == 0);
    if (bs_event_wait(&event, 20000) != 0)
        SCENARIO_CHECK(bs_event_wait(&event, 20000) == 0);
    SCENARIO_CHECK(bs_event_wait(&event, 0) == -1);
    SCENARIO_CHECK(bs_event_destory(&event) == 0);
    return 0;
}

struct Waiter {
    CXosBitsetEvent *group;
    unsigned int out = 0xDEAD;
    std::atomic<int> result{-1};
    std::atomic<bool> done{false};
};

void *wait_for_bit(void *user_data)
{
    Waiter &waiter = *static_cast<Waiter *>(user_data);
    waiter.result = waiter.group->wait_event(BITEVENT_WAIT_ANY | BITEVENT_WAIT_TIMED | BITEVENT_WAIT_CLEAR, 0x1,
                                             &waiter.out, 20000);
    waiter.done = true;
    return nullptr;
}

// A blocked waiter is woken by a set, or reports why it could not wait: a
// record that could not be had or whose semaphore failed, or a deadline from
// a clock that failed.
int bitevent_scenario()
{
    CXosBitsetEvent *group = nullptr;
    if (bs_bitevent_create("g", &group) != 0) {
        SCENARIO_CHECK(group == nullptr);
        SCENARIO_CHECK(bs_bitevent_create("g", &group) == 0);
    }
    Waiter waiter;
    waiter.group = group;
    SCENARIO_CHECK(start_thread(wait_for_bit, &waiter) == 0);
    SCENARIO_CHECK(bs_test::eventually([&] { return waiter.done || bs_test::bitevent_view::waiting(*group) == 1; }));
    SCENARIO_CHECK(bs_bitevent_set(BITEVENT_OP_OR, nullptr, group, 0x1) == 0);
    SCENARIO_CHECK(bs_test::eventually([&] { return waiter.done.load(); }));
    unsigned int out = 0;
    if (waiter.result == 0) {
        SCENARIO_CHECK(waiter.out == 0x1);
        SCENARIO_CHECK(group->get_event_bits() == 0);
    } else {
        // The failed wait took nothing; the bit is still there for the next.
        SCENARIO_CHECK(waiter.result == ENOSPC || waiter.result == ENOMEM || waiter.result == BITEVENT_ERR_TIMEOUT);
        SCENARIO_CHECK(waiter.out == 0);
        SCENARIO_CHECK(group->wait_event(BITEVENT_WAIT_CLEAR, 0x1, &out, 0) == 0 && out == 0x1);
    }
    // A wait that must block after the records were pooled.
    SCENARIO_CHECK(group->wait_event(BITEVENT_WAIT_TIMED, 0x2, &out, 1) == BITEVENT_ERR_TIMEOUT);
    SCENARIO_CHECK(bs_bitevent_destory(group) == 0);
    return 0;
}

struct SweepCase {
    call which;
    int (*scenario)();
    const char *scenario_name;
};

class SyncFaults : public ::testing::TestWithParam<SweepCase>
{
};

TEST_P(SyncFaults, EveryFailureOfTheCallIsReportedOrHarmless)
{
    if (!FAULTS_ENABLED)
        GTEST_SKIP() << "sanitizer runtimes own these functions";
    const SweepCase c = GetParam();
    if (!bs_test::fault::injectable_here(c.which))
        GTEST_SKIP() << "this build makes no such call, or a tool owns it";
    EXPECT_GT(bs_test::fault::sweep(c.which, c.scenario), 0u) << "the scenario never made the call";
}

const SweepCase kCases[] = {
    {call::pthread_mutexattr_init, mutex_scenario, "mutex"},
    {call::pthread_mutexattr_settype, mutex_scenario, "mutex"},
    {call::pthread_mutex_init, mutex_scenario, "mutex"},
    {call::pthread_mutexattr_setprotocol, mutex_scenario, "mutex"},
    {call::pthread_attr_init, mutex_scenario, "mutex"},
    {call::pthread_attr_setdetachstate, mutex_scenario, "mutex"},
    {call::pthread_create, mutex_scenario, "mutex"},
    {call::malloc, mutex_scenario, "mutex"},
    {call::sem_init, event_and_thread_scenario, "event"},
    {call::clock_gettime, event_and_thread_scenario, "event"},
    {call::pthread_attr_init, event_and_thread_scenario, "event"},
    {call::pthread_create, event_and_thread_scenario, "event"},
    {call::malloc, event_and_thread_scenario, "event"},
    {call::sem_init, bitevent_scenario, "bitevent"},
    {call::clock_gettime, bitevent_scenario, "bitevent"},
    {call::pthread_mutex_init, bitevent_scenario, "bitevent"},
    {call::pthread_mutexattr_init, bitevent_scenario, "bitevent"},
    {call::pthread_mutexattr_setprotocol, bitevent_scenario, "bitevent"},
    {call::pthread_create, bitevent_scenario, "bitevent"},
    {call::malloc, bitevent_scenario, "bitevent"},
};

INSTANTIATE_TEST_SUITE_P(Calls, SyncFaults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SweepCase> &info) {
                             return std::string(info.param.scenario_name) + "_" +
                                    bs_test::fault::name_of(info.param.which);
                         });
} // namespace
