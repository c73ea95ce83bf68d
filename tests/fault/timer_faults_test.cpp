// SPDX-License-Identifier: MIT
#include <atomic>

#include "fault/sweep.h"

// The timer service under every single failure of the system calls and
// allocations it makes: a start-up that failed leaves the service down, holds
// no block, and a second one works, a create without memory and a run the clock or the heap's
// growth refused report -1, and a timer that runs fires, never early, and the
// service always stops and tears down.
namespace
{
using bs_test::fault::call;

struct Firings {
    std::atomic<int> count{0};
    std::atomic<long long> first_ms{0};
};

void record_firing(_bsTimerId_t *, void *user_data)
{
    Firings &firings = *static_cast<Firings *>(user_data);
    if (firings.count == 0)
        firings.first_ms = bs_test::monotonic_ms();
    ++firings.count;
}

// Runs a timer, again if the clock read of the first attempt failed, which
// must have given exactly -1 and left the timer stopped. The time of the
// successful run goes to *run_ms.
int run_timer(_bsTimerId_t *timer, long long *run_ms)
{
    *run_ms = bs_test::monotonic_ms();
    const int first = bs_timer_run(timer);
    if (first == 0)
        return 0;
    if (first != -1 || timer->heap_index != -1)
        return 1;
    *run_ms = bs_test::monotonic_ms();
    return bs_timer_run(timer);
}

// Creates a timer, again if the first attempt could not have its record,
// which must have given exactly -1 and no timer.
int create_timer(const _bsTimerParam_t &param, _bsTimerId_t **timer)
{
    const int first = bs_timer_create(&param, timer);
    if (first == 0)
        return 0;
    if (first != -1 || *timer != nullptr)
        return 1;
    return bs_timer_create(&param, timer);
}

int timer_scenario()
{
    // Init gives 0 whether or not the service came up; only the flag tells.
    // One that failed gave back what it had made before the failure.
    const int32_t held_before_init = bs_test::fault::blocks_held();
    SCENARIO_CHECK(bs_timer_global_init() == 0);
    if (g_bs_timer_inited == 0) {
        SCENARIO_CHECK(bs_test::fault::blocks_held() == held_before_init);
        SCENARIO_CHECK(bs_timer_run(nullptr) == -1);
        SCENARIO_CHECK(bs_timer_global_init() == 0);
    }
    SCENARIO_CHECK(g_bs_timer_inited == 1);

    Firings one_shot_firings;
    const _bsTimerParam_t one_shot_param{60, 0, &one_shot_firings, record_firing};
    _bsTimerId_t *one_shot = nullptr;
    SCENARIO_CHECK(create_timer(one_shot_param, &one_shot) == 0);
    long long run_ms = 0;
    SCENARIO_CHECK(run_timer(one_shot, &run_ms) == 0);
    SCENARIO_CHECK(bs_test::eventually([&] { return one_shot_firings.count == 1; }));
    SCENARIO_CHECK(one_shot_firings.first_ms - run_ms >= 59);

    Firings periodic_firings;
    const _bsTimerParam_t periodic_param{5, 1, &periodic_firings, record_firing};
    _bsTimerId_t *periodic = nullptr;
    SCENARIO_CHECK(create_timer(periodic_param, &periodic) == 0);
    SCENARIO_CHECK(run_timer(periodic, &run_ms) == 0);
    SCENARIO_CHECK(bs_test::eventually([&] { return periodic_firings.count >= 3; }));
    SCENARIO_CHECK(bs_timer_stop(periodic) == 0);
    SCENARIO_CHECK(bs_timer_destory(periodic) == 0);
    SCENARIO_CHECK(bs_timer_destory(one_shot) == 0);

    SCENARIO_CHECK(bs_timer_global_stop() == 0);
    SCENARIO_CHECK(bs_timer_global_uninit() == 0);
    SCENARIO_CHECK(g_bs_timer_inited == 0);
    SCENARIO_CHECK(g_bs_timer_heap.items == nullptr && g_bs_timer_heap.count == 0);
    return 0;
}

class TimerFaults : public ::testing::TestWithParam<call>
{
};

TEST_P(TimerFaults, EveryFailureOfTheCallIsReportedOrHarmless)
{
    if (!FAULTS_ENABLED)
        GTEST_SKIP() << "sanitizer runtimes own these functions";
    if (!bs_test::fault::injectable_here(GetParam()))
        GTEST_SKIP() << "this build makes no such call, or a tool owns it";
    EXPECT_GT(bs_test::fault::sweep(GetParam(), timer_scenario), 0u) << "the scenario never made the call";
}

INSTANTIATE_TEST_SUITE_P(Calls, TimerFaults,
                         ::testing::Values(call::clock_gettime, call::pthread_attr_init,
                                           call::pthread_attr_setdetachstate, call::pthread_create,
                                           call::pthread_mutex_init, call::pthread_mutexattr_init,
                                           call::pthread_mutexattr_settype, call::pthread_mutexattr_setprotocol,
                                           call::sem_init, call::malloc, call::realloc),
                         [](const ::testing::TestParamInfo<call> &info) {
                             return bs_test::fault::name_of(info.param);
                         });
} // namespace
