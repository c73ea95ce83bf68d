// SPDX-License-Identifier: MIT
// A creation that fails, whichever of its calls failed, returns exactly -1,
// as the header documents and callers test with == -1, leaves *out as it
// was, gives back every block it took and, where the header names one,
// leaves the documented errno: ENOMEM when its storage could not be had,
// else the failed call's own error.
#include <cerrno>

#include <gtest/gtest.h>

#include "basesvc.h"
#include "fault/fail_nth_call.h"

namespace
{
using bs_test::fault::call;

// What a caller's handle variable held before the call: no handle the
// library hands out.
void *const kUntouched = reinterpret_cast<void *>(0x5A5A5A50);

// The header names no errno.
constexpr int kNoErrno = 0;

struct Creation {
    const char *name;
    int (*create)(void **out);
    call failing;
    int documented_errno; // as the interposer fails the call
};

int create_mutex(void **out)
{
    return bs_mutex_create("m", reinterpret_cast<bs_mutex_t *>(out));
}

int create_event(void **out)
{
    return bs_event_create("e", reinterpret_cast<bs_event_t *>(out));
}

int create_group(void **out)
{
    return bs_bitevent_create("g", reinterpret_cast<CXosBitsetEvent **>(out));
}

const Creation kCreations[] = {
    {"mutex", create_mutex, call::malloc, ENOMEM},
    {"mutex", create_mutex, call::pthread_mutexattr_init, ENOMEM},
    {"mutex", create_mutex, call::pthread_mutexattr_settype, EINVAL},
    {"mutex", create_mutex, call::pthread_mutex_init, ENOMEM},
    {"event", create_event, call::malloc, ENOMEM},
    {"event", create_event, call::sem_init, ENOSPC},
    {"bitevent", create_group, call::malloc, kNoErrno},
};

class CreateFailure : public ::testing::TestWithParam<Creation>
{
};

TEST_P(CreateFailure, GivesMinusOneAndTheCauseAndKeepsNoBlock)
{
    if (const char *reason = bs_test::fault::heap_not_replaced_because())
        GTEST_SKIP() << reason;
    const Creation creation = GetParam();
    void *out = kUntouched;
    const int32_t held_before = bs_test::fault::blocks_held();
    errno = 0;
    bs_test::fault::arm(creation.failing, 1);
    const int result = creation.create(&out);
    const int error = errno;
    const bool failed_one = bs_test::fault::reached();
    bs_test::fault::arm(call::none, 0);
    ASSERT_TRUE(failed_one) << "the creation made no such call";
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out, kUntouched);
    EXPECT_EQ(bs_test::fault::blocks_held(), held_before) << "the failed creation kept a block";
    if (creation.documented_errno != kNoErrno) {
        EXPECT_EQ(error, creation.documented_errno);
    }
}

INSTANTIATE_TEST_SUITE_P(Creations, CreateFailure, ::testing::ValuesIn(kCreations),
                         [](const ::testing::TestParamInfo<Creation> &info) {
                             return std::string(info.param.name) + "_" + bs_test::fault::name_of(info.param.failing);
                         });
} // namespace
