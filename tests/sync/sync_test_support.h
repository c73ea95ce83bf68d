// SPDX-License-Identifier: MIT
#ifndef BASESVC_TESTS_SYNC_TEST_SUPPORT_H
#define BASESVC_TESTS_SYNC_TEST_SUPPORT_H

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <time.h>
#include <utility>

#include "basesvc.h"
#include "support/bitevent_view.h"
#include "support/bounds.h"

namespace bs_test
{

inline bool eventually_waiting(CXosBitsetEvent &group, uint32_t count)
{
    return eventually([&] { return bs_test::bitevent_view::waiting(group) == count; });
}

// One wait_event on its own thread. A thread that does not end within the
// bound aborts the test program: it could not be joined, and the group it
// uses lives on the test's stack.
class WaiterThread
{
public:
    WaiterThread(CXosBitsetEvent &group, unsigned int flags, unsigned int mask,
                 unsigned int timeout_ms = BITEVENT_WAIT_FOREVER)
        : thread_([this, &group, flags, mask, timeout_ms] {
              result_ = group.wait_event(flags, mask, &out_, timeout_ms);
              done_.store(true);
          })
    {
    }

    ~WaiterThread()
    {
        join();
    }

    bool done() const
    {
        return done_.load();
    }

    void join()
    {
        if (!thread_.joinable())
            return;
        if (!eventually([this] { return done(); })) {
            fprintf(stderr, "a waiter thread did not end\n");
            abort();
        }
        thread_.join();
    }

    int result()
    {
        join();
        return result_;
    }

    unsigned int out()
    {
        join();
        return out_;
    }

private:
    int result_ = -1;
    unsigned int out_ = 0xDEADBEEF;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

} // namespace bs_test

#endif // BASESVC_TESTS_SYNC_TEST_SUPPORT_H
