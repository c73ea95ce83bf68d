// SPDX-License-Identifier: MIT
// A wait that must block needs a waiter record; when the record or the room
// for it cannot be had, the wait reports why (its result, the error number)
// and takes nothing, and the group, once destroyed, has given back every
// block it took, the failed record's included.
#include <cerrno>

#include <gtest/gtest.h>

#include "basesvc.h"
#include "fault/fail_nth_call.h"

namespace
{
using bs_test::fault::call;

struct RecordFailure {
    call failing;
    int result; // what the wait reports
};

class WaitRecordFaults : public ::testing::TestWithParam<RecordFailure>
{
};

TEST_P(WaitRecordFaults, AWaitWithoutItsRecordReportsWhyAndKeepsNoBlock)
{
    if (const char *reason = bs_test::fault::heap_not_replaced_because())
        GTEST_SKIP() << reason;
    const RecordFailure failure = GetParam();
    const int32_t held_before = bs_test::fault::blocks_held();
    CXosBitsetEvent *group = nullptr;
    ASSERT_EQ(bs_bitevent_create("g", &group), 0);
    unsigned int out = 0xDEAD;
    bs_test::fault::arm(failure.failing, 1);
    const int result = group->wait_event(BITEVENT_WAIT_TIMED | BITEVENT_WAIT_ANY, 0x1, &out, 1);
    const bool failed_one = bs_test::fault::reached();
    bs_test::fault::arm(call::none, 0);
    ASSERT_TRUE(failed_one) << "the wait made no such call";
    EXPECT_EQ(result, failure.result);
    EXPECT_EQ(out, 0u) << "a failed wait took bits";
    ASSERT_EQ(bs_bitevent_destory(group), 0);
    EXPECT_EQ(bs_test::fault::blocks_held(), held_before) << "the group or the failed wait kept a block";
}

INSTANTIATE_TEST_SUITE_P(Calls, WaitRecordFaults,
                         ::testing::Values(RecordFailure{call::realloc, ENOMEM}, RecordFailure{call::malloc, ENOMEM},
                                           RecordFailure{call::sem_init, ENOSPC}),
                         [](const ::testing::TestParamInfo<RecordFailure> &info) {
                             return std::string(bs_test::fault::name_of(info.param.failing));
                         });
} // namespace
