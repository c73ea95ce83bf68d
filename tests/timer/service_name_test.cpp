// SPDX-License-Identifier: MIT
// The service thread carries a name of its own, which ps -L, top -H, gdb and
// perf show: they read it where this test does, in /proc.
#include <dirent.h>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "basesvc.h"
#include "support/bounds.h"

namespace
{
const std::string kName = "bs-timer";

// The names of this process's threads right now.
std::vector<std::string> thread_names()
{
    std::vector<std::string> names;
    DIR *tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return names;
    while (const dirent *entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name))
            names.push_back(name);
    }
    closedir(tasks);
    return names;
}

size_t threads_named(const std::string &name)
{
    size_t count = 0;
    for (const std::string &seen : thread_names())
        count += seen == name ? 1 : 0;
    return count;
}

// The thread names itself once it runs, and a detached thread leaves the
// task list a little after its last act.
bool eventually_named(size_t count)
{
    return bs_test::eventually([count] { return threads_named(kName) == count; });
}

TEST(TimerServiceName, TheServiceThreadIsNamedWhileTheServiceRuns)
{
    ASSERT_FALSE(thread_names().empty()) << "/proc/self/task cannot be read";
    EXPECT_EQ(threads_named(kName), 0u);
    ASSERT_EQ(bs_timer_global_init(), 0);
    EXPECT_TRUE(eventually_named(1)) << "no thread of this process is named " << kName;
    bs_timer_global_stop();
    bs_timer_global_uninit();
    EXPECT_TRUE(eventually_named(0)) << "the named thread outlived the service";
}

} // namespace
