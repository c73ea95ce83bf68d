// SPDX-License-Identifier: MIT
#ifndef BASESVC_TESTS_FAULT_SWEEP_H
#define BASESVC_TESTS_FAULT_SWEEP_H

#include <cstdio>

#include <gtest/gtest.h>

#include "basesvc.h"
#include "fault/fail_nth_call.h"
#include "support/child_process.h"
#include "sync/mutex_attr.h"

namespace bs_test::fault
{
// A scenario returns 0 when every call gave a documented result; this code
// says that the call to fail was made fewer than N times.
constexpr int kNotReached = 100;
// No scenario makes more calls of one function than this.
constexpr uint32_t kMostCalls = 400;

// Whether a failure of the call can be injected here: the protocol is set
// only when the library's mutexes inherit priority, and a tool (valgrind)
// may own the allocation functions.
inline bool injectable_here(call which)
{
    if (which == call::pthread_mutexattr_setprotocol)
        return bs_internal::mutexes_inherit_priority();
    if (which == call::malloc || which == call::realloc)
        return allocation_failures_take_effect();
    return true;
}

#define SCENARIO_CHECK(condition)                                                                                      \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition);                                    \
            return __LINE__ % 90 + 1;                                                                                  \
        }                                                                                                              \
    } while (0)

// Runs scenario once for each N, in a child process, with the N-th call of
// which failing, until a run makes fewer than N such calls. Every run must
// end in time with 0. Returns how many runs had a call failed.
inline uint32_t sweep(call which, int (*scenario)())
{
    uint32_t failed_runs = 0;
    for (uint32_t nth = 1; nth <= kMostCalls; ++nth) {
        const int status = child_status([which, nth, scenario] {
            arm(which, nth);
            const int result = scenario();
            if (result != 0)
                return result;
            return reached() ? 0 : kNotReached;
        });
        if (status == kNotReached)
            return failed_runs;
        EXPECT_EQ(status, 0) << name_of(which) << " failing at call " << nth;
        if (status != 0)
            return failed_runs;
        ++failed_runs;
    }
    ADD_FAILURE() << name_of(which) << ": more than " << kMostCalls << " calls";
    return failed_runs;
}
} // namespace bs_test::fault

#endif // BASESVC_TESTS_FAULT_SWEEP_H
