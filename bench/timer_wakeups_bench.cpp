// SPDX-License-Identifier: MIT
// Wake-ups of the timer service thread while no timer runs. The service
// thread is the one thread of the process besides the benchmark's, so every
// context switch counted on other tasks of /proc/self/task is one of its
// wake-ups.
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "basesvc.h"
#include "bench_options.h"

namespace
{

long switches_of_task(const std::string &task)
{
    std::ifstream status("/proc/self/task/" + task + "/status");
    long total = 0;
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            total += std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

// Context switches of every task but the calling one.
long switches_of_other_tasks()
{
    const std::string self = std::to_string(static_cast<long>(syscall(SYS_gettid)));
    DIR *tasks = opendir("/proc/self/task");
    long total = 0;
    while (dirent *entry = readdir(tasks)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name != self)
            total += switches_of_task(name);
    }
    closedir(tasks);
    return total;
}

void idle_wakeups_basesvc(benchmark::State &state)
{
    const int window_ms = bench::quick() ? 200 : 2000;
    for (auto _ : state) {
        bs_timer_global_init();
        // Let the thread start and reach its first wait before counting.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const long before = switches_of_other_tasks();
        std::this_thread::sleep_for(std::chrono::milliseconds(window_ms));
        const long after = switches_of_other_tasks();
        bs_timer_global_stop();
        bs_timer_global_uninit();
        state.counters["wakeups_per_s"] = static_cast<double>(after - before) * 1000.0 / window_ms;
    }
    bench::set_ops_per_iteration(state, 1);
}

[[maybe_unused]] const bool registered = [] {
    bench::add("timer_idle_wakeups", "basesvc", idle_wakeups_basesvc)->Iterations(1)->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
