// SPDX-License-Identifier: MIT
// Helpers shared by the tests of the C++ layer: bounds on waits and a thread
// whose end is awaited with a bound.
#ifndef BASESVC_TESTS_CPP_CPP_TEST_SUPPORT_H
#define BASESVC_TESTS_CPP_CPP_TEST_SUPPORT_H

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <utility>

#include "support/bounds.h"

// Defined in sanitizer builds, by gcc's and by clang's own signs.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BASESVC_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BASESVC_UNDER_SANITIZER 1
#endif
#endif

namespace bs_test
{
inline milliseconds since(Clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// Runs body on a thread of its own. join() waits for it with the bound; a
// thread that is still running then cannot be joined, and what it uses lives
// on the test's stack, so the test program ends with a message.
class BoundedThread
{
public:
    explicit BoundedThread(std::function<void()> body)
    {
        std::packaged_task<void()> task(std::move(body));
        done_ = task.get_future();
        thread_ = std::thread(std::move(task));
    }
    ~BoundedThread()
    {
        join();
    }
    BoundedThread(const BoundedThread &) = delete;
    BoundedThread &operator=(const BoundedThread &) = delete;

    void join()
    {
        if (!thread_.joinable())
            return;
        if (done_.wait_for(kBound) != std::future_status::ready) {
            std::fprintf(stderr, "a test thread hung\n");
            std::abort();
        }
        thread_.join();
    }
    std::thread::native_handle_type native_handle()
    {
        return thread_.native_handle();
    }
    bool finished() const
    {
        return done_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

private:
    std::future<void> done_;
    std::thread thread_;
};

// While alive, a handler for SIGUSR1 that does nothing, installed without
// SA_RESTART, so the signal interrupts a blocking wait of the thread it hits.
class InterruptingSignal
{
public:
    InterruptingSignal()
    {
        struct sigaction action = {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, &previous_);
    }
    ~InterruptingSignal()
    {
        sigaction(SIGUSR1, &previous_, nullptr);
    }
    InterruptingSignal(const InterruptingSignal &) = delete;
    InterruptingSignal &operator=(const InterruptingSignal &) = delete;

    // Sends the signal to the thread every few milliseconds until it ends,
    // so that some signals arrive while it waits.
    static void pester(BoundedThread &thread)
    {
        const auto give_up = Clock::now() + kBound;
        while (!thread.finished() && Clock::now() < give_up) {
            pthread_kill(thread.native_handle(), SIGUSR1);
            std::this_thread::sleep_for(milliseconds(5));
        }
    }

private:
    struct sigaction previous_ = {};
};
} // namespace bs_test

#endif
