#include "lateness.h"

#include <algorithm>
#include <pthread.h>
#include <sched.h>
#include <time.h>

uint32_t bench::periodic_interval_ms(int index)
{
    return 10 + static_cast<uint32_t>(index % 91);
}

int64_t bench::monotonic_us()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

bench::LatenessLog::LatenessLog()
{
    samples_.reserve(200000);
}

void bench::LatenessLog::report(benchmark::State &state)
{
    std::sort(samples_.begin(), samples_.end());
    auto at = [this](double fraction) {
        if (samples_.empty())
            return 0.0;
        const size_t index = static_cast<size_t>(fraction * static_cast<double>(samples_.size() - 1));
        return static_cast<double>(samples_[index]) / 1000.0;
    };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = at(1.0);
    state.counters["firings"] = static_cast<double>(samples_.size());
}

int bench::lateness_run_ms()
{
    return quick() ? 300 : 5000;
}

// The library's thread priority 3 is SCHED_RR at the maximum less 3. Without
// the privilege to raise it, both threads stay where they are.
void bench::match_service_thread_priority()
{
    sched_param param = {};
    param.sched_priority = sched_get_priority_max(SCHED_RR) - 3;
    pthread_setschedparam(pthread_self(), SCHED_RR, &param);
}
