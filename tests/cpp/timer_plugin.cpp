// SPDX-License-Identifier: MIT
// A plugin as device applications build them: a shared object compiled with
// hidden visibility, loaded with dlopen, that keeps a bs::timer of its own
// on the process's timer service. Only the functions below are visible.
#include <atomic>
#include <chrono>
#include <memory>

#include "basesvc.hpp"

#define PLUGIN_API extern "C" __attribute__((visibility("default")))

namespace
{
std::unique_ptr<bs::timer> g_timer;
std::atomic<unsigned int> g_calls{0};
} // namespace

// A periodic timer of interval_ms, started when start is non-zero. 0, or -1
// when it cannot be made (the service is down).
PLUGIN_API int plugin_timer_make(unsigned int interval_ms, int start)
{
    std::error_code error;
    g_timer = std::make_unique<bs::timer>(
        std::chrono::milliseconds(interval_ms), [] { ++g_calls; }, bs::timer::periodic, error);
    if (error)
        return -1;
    return start == 0 || g_timer->start() ? 0 : -1;
}

// 1 when the timer (re)started, else 0.
PLUGIN_API int plugin_timer_start(void)
{
    return g_timer->start() ? 1 : 0;
}

PLUGIN_API void plugin_timer_drop(void)
{
    g_timer.reset();
}

PLUGIN_API unsigned int plugin_timer_calls(void)
{
    return g_calls.load();
}
