// SPDX-License-Identifier: MIT
// A thread that cannot be started gives back everything its creation took:
// the copy of the start parameters belongs to the new thread, so when there
// is none the creation itself must free it. Each case fails one call of the
// creation and compares the heap blocks held before and after; LeakSanitizer
// does not see such a leak here, since the faults run only without it.
#include "fault/sweep.h"

namespace
{
using bs_test::fault::call;

void *never_runs(void *)
{
    return nullptr;
}

// Creations refused one after another; the first one may set up what the
// C library keeps for good, so only the later ones are weighed.
constexpr int kWeighedCreations = 3;

int refused_creation_frees_what_it_took(call which)
{
    const _bsThreadParam_t param{never_runs, 0, 0, nullptr};
    bs_thread_t id = 0;
    bs_test::fault::arm(which, 1);
    SCENARIO_CHECK(bs_thread_create(&param, &id) == -1);
    const int32_t held_before = bs_test::fault::blocks_held();
    for (int creation = 0; creation < kWeighedCreations; ++creation) {
        bs_test::fault::arm(which, 1);
        SCENARIO_CHECK(bs_thread_create(&param, &id) == -1);
        SCENARIO_CHECK(bs_test::fault::reached());
    }
    bs_test::fault::arm(call::none, 0);
    SCENARIO_CHECK(id == 0);
    SCENARIO_CHECK(bs_test::fault::blocks_held() == held_before);
    return 0;
}

class ThreadStartFaults : public ::testing::TestWithParam<call>
{
};

TEST_P(ThreadStartFaults, ARefusedThreadLeavesNoBlockBehind)
{
    if (const char *reason = bs_test::fault::heap_not_replaced_because())
        GTEST_SKIP() << reason;
    const call which = GetParam();
    EXPECT_EQ(bs_test::child_status([which] { return refused_creation_frees_what_it_took(which); }), 0)
        << bs_test::fault::name_of(which) << " failing";
}

INSTANTIATE_TEST_SUITE_P(Calls, ThreadStartFaults,
                         ::testing::Values(call::malloc, call::pthread_attr_init, call::pthread_attr_setdetachstate,
                                           call::pthread_create),
                         [](const ::testing::TestParamInfo<call> &info) {
                             return std::string(bs_test::fault::name_of(info.param));
                         });
} // namespace
