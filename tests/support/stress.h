// SPDX-License-Identifier: MIT
// Shared by the stress tests: how long a run lasts, a watchdog that turns a
// hang into a failure, and the one-line summary each run prints.
//
// A run lasts BASESVC_STRESS_SECONDS seconds (default 1, so the ordinary
// suites stay fast; sanitizer builds run longer).
#ifndef BASESVC_TESTS_SUPPORT_STRESS_H
#define BASESVC_TESTS_SUPPORT_STRESS_H

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace bs_test
{

constexpr long kDefaultStressSeconds = 1;
// An hour is far beyond any run anyone means; a larger value is a typo.
constexpr long kLongestStressSeconds = 3600;

inline std::chrono::seconds stress_duration()
{
    const char *text = std::getenv("BASESVC_STRESS_SECONDS");
    long seconds = kDefaultStressSeconds;
    if (text != nullptr && *text != '\0') {
        char *end = nullptr;
        const long parsed = std::strtol(text, &end, 10);
        if (*end == '\0' && parsed > 0 && parsed <= kLongestStressSeconds)
            seconds = parsed;
    }
    return std::chrono::seconds(seconds);
}

// Ends the process with a message if it is still armed after the run's
// duration plus a grace. A hung stress test cannot be joined or cleaned up,
// so failing loudly is the only way to keep it from stalling CI until the
// harness's own time-out. The grace covers the wind-down after the run under
// emulation and sanitizers on a loaded machine.
class Watchdog
{
public:
    explicit Watchdog(const char *what, std::chrono::seconds grace = std::chrono::seconds(120))
        : what_(what), give_up_(std::chrono::steady_clock::now() + stress_duration() + grace),
          thread_([this] { watch(); })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            disarmed_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (changed_.wait_until(lock, give_up_, [this] { return disarmed_; }))
            return;
        std::fprintf(stderr, "%s: still running long after its time, a thread is stuck\n", what_);
        std::abort();
    }

    const char *what_;
    const std::chrono::steady_clock::time_point give_up_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool disarmed_ = false;
    std::thread thread_;
};

// One line on standard output, and the same as a property of the test in
// the XML report, so a CI log shows how much work each run did.
inline void report_operations(const std::string &what, const std::string &counts)
{
    const std::string line = what + ": " + std::to_string(stress_duration().count()) + " s: " + counts;
    std::printf("stress %s\n", line.c_str());
    std::fflush(stdout);
    ::testing::Test::RecordProperty("operations", line);
}

} // namespace bs_test

#endif
