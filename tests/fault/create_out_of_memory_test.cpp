// SPDX-License-Identifier: MIT
// A creation whose storage cannot be allocated returns exactly -1, as the
// header documents and callers test with == -1, leaves *out as it was and,
// where the header names one, leaves the documented errno.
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

struct Creation {
    const char *name;
    int (*create)(void **out);
    int documented_errno; // 0: the header names none
};

const Creation kCreations[] = {
    {"mutex", [](void **out) { return bs_mutex_create("m", reinterpret_cast<bs_mutex_t *>(out)); }, ENOMEM},
    {"event", [](void **out) { return bs_event_create("e", reinterpret_cast<bs_event_t *>(out)); }, ENOMEM},
    {"bitevent", [](void **out) { return bs_bitevent_create("g", reinterpret_cast<CXosBitsetEvent **>(out)); }, 0},
};

class CreateOutOfMemory : public ::testing::TestWithParam<Creation>
{
};

TEST_P(CreateOutOfMemory, TheFirstAllocationFailingGivesMinusOne)
{
    if (const char *reason = bs_test::fault::heap_not_replaced_because())
        GTEST_SKIP() << reason;
    const Creation creation = GetParam();
    void *out = kUntouched;
    errno = 0;
    bs_test::fault::arm(call::malloc, 1);
    const int result = creation.create(&out);
    const int error = errno;
    const bool failed_one = bs_test::fault::reached();
    bs_test::fault::arm(call::none, 0);
    ASSERT_TRUE(failed_one) << "the creation allocated nothing";
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out, kUntouched);
    if (creation.documented_errno != 0) {
        EXPECT_EQ(error, creation.documented_errno);
    }
}

INSTANTIATE_TEST_SUITE_P(Creations, CreateOutOfMemory, ::testing::ValuesIn(kCreations),
                         [](const ::testing::TestParamInfo<Creation> &info) { return std::string(info.param.name); });
} // namespace
