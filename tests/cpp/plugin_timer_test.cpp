// SPDX-License-Identifier: MIT
// A bs::timer compiled into a plugin (hidden visibility, loaded with dlopen)
// and the bs::timer_service of the program that loads it: whichever goes
// first, running or stopped, nothing touches a freed timer record (the
// asan preset sees any such access, and any record left behind), and once
// the service the plugin's timer was made on has gone, the timer stays dead
// on the next service.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "basesvc.hpp"
#include "support/bounds.h"

namespace
{

// The plugin's functions, looked up by name as a host application would.
class timer_plugin
{
public:
    timer_plugin() : handle_(dlopen(BASESVC_TIMER_PLUGIN, RTLD_NOW | RTLD_LOCAL))
    {
        if (handle_ == nullptr)
            return;
        make = reinterpret_cast<int (*)(unsigned int, int)>(dlsym(handle_, "plugin_timer_make"));
        start = reinterpret_cast<int (*)()>(dlsym(handle_, "plugin_timer_start"));
        drop = reinterpret_cast<void (*)()>(dlsym(handle_, "plugin_timer_drop"));
        calls = reinterpret_cast<unsigned int (*)()>(dlsym(handle_, "plugin_timer_calls"));
    }
    ~timer_plugin()
    {
        if (handle_ != nullptr)
            dlclose(handle_);
    }
    timer_plugin(const timer_plugin &) = delete;
    timer_plugin &operator=(const timer_plugin &) = delete;

    bool loaded() const
    {
        return make != nullptr && start != nullptr && drop != nullptr && calls != nullptr;
    }

    int (*make)(unsigned int, int) = nullptr;
    int (*start)() = nullptr;
    void (*drop)() = nullptr;
    unsigned int (*calls)() = nullptr;

private:
    void *handle_;
};

struct teardown_case {
    const char *name;
    bool running;       // the plugin's timer runs when the service goes
    bool service_first; // the service goes while the plugin's timer exists
};

const teardown_case kCases[] = {
    {"RunningTimerOutlivesService", true, true},
    {"StoppedTimerOutlivesService", false, true},
    {"RunningTimerGoesFirst", true, false},
    {"StoppedTimerGoesFirst", false, false},
};

class PluginTimer : public testing::TestWithParam<teardown_case>
{
};

TEST_P(PluginTimer, ServiceTeardownReachesIt)
{
    const teardown_case &c = GetParam();
    timer_plugin plugin;
    ASSERT_TRUE(plugin.loaded()) << dlerror();
    {
        auto service = std::make_unique<bs::timer_service>();
        ASSERT_EQ(plugin.make(2, c.running ? 1 : 0), 0);
        if (c.running) {
            const unsigned int before = plugin.calls();
            ASSERT_TRUE(bs_test::eventually([&] { return plugin.calls() > before; }));
        }
        if (!c.service_first)
            plugin.drop();
        service.reset();
        // A new service: the plugin's timer belonged to the one that went.
        bs::timer_service next;
        if (c.service_first) {
            EXPECT_EQ(plugin.start(), 0) << "the timer restarted on a service it was not made on";
            plugin.drop();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothOrders, PluginTimer, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<teardown_case> &info) { return info.param.name; });

} // namespace
