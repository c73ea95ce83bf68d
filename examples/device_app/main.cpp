// SPDX-License-Identifier: MIT
// The example device application: a small service that uses the library the
// way device applications do. It declares its own directory as the process
// path and reads config.ini shipped beside it; creates, walks and removes a
// scratch directory; runs worker threads that take jobs through an
// event-flag group and write into arenas, recycling them when full; runs a
// heartbeat timer that hands out the jobs and kicks a watchdog timer; and
// answers status requests on a loopback TCP port until SIGTERM or SIGINT
// (SIGUSR1 prints the status). Then it shuts down in order, every timer and
// thread stopped.
//
//     device_app              serve until SIGTERM or SIGINT
//     device_app --seconds N  serve for N seconds (or until a signal)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libgen.h>
#include <unistd.h>

#include "app.h"
#include "scratch.h"
#include "self_check.h"
#include "service_signals.h"
#include "status_server.h"
#include "timers.h"
#include "workers.h"

namespace
{

constexpr unsigned kWorkerWaitMs = 5000;
constexpr unsigned kSelfCheckWaitMs = 15000;
constexpr unsigned long kLongestRunSeconds = 24ul * 3600;

// The directory of the running executable, with the trailing '/' that a
// process path needs.
bool own_directory(char (&dir)[BS_PATH_MAX])
{
    char exe[BS_PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0)
        return false;
    exe[length] = '\0';
    const int written = snprintf(dir, sizeof dir, "%s/", dirname(exe));
    return written > 0 && static_cast<size_t>(written) < sizeof dir;
}

// No arguments, or "--seconds N" with 1 <= N <= a day; run_ms stays 0 for
// no limit.
bool parse_options(int argc, char **argv, uint32_t &run_ms)
{
    run_ms = 0;
    if (argc == 1)
        return true;
    if (argc != 3 || strcmp(argv[1], "--seconds") != 0)
        return false;
    char *end = nullptr;
    const unsigned long seconds = strtoul(argv[2], &end, 10);
    if (*end != '\0' || seconds == 0 || seconds > kLongestRunSeconds)
        return false;
    run_ms = static_cast<uint32_t>(seconds * 1000);
    return true;
}

void print_allocators()
{
    printf("allocators:\n  %-15s %8s %8s\n", "name", "used", "waste");
    char name[16];
    int used = 0;
    int waste = 0;
    for (int i = 0; BS_Allocator_Stat_Index(i, &used, &waste, name) == 0; ++i)
        printf("  %-15s %8d %8d\n", name, used, waste);
    BS_Allocator_Total(&used, &waste);
    printf("  %-15s %8d %8d\n", "total", used, waste);
}

bool report_failure(const char *what)
{
    fprintf(stderr, "device_app: %s failed\n", what);
    return false;
}

int fail(const char *what)
{
    report_failure(what);
    return 1;
}

// Everything the service runs, in the order it is started.
struct Service {
    app::Settings settings;
    app::Counters counters;
    CXosBitsetEvent *group = nullptr;
    bs_mutex_t registry_lock = nullptr;
    app::Worker workers[app::kMaxWorkers];
    app::Timers timers = {};
    app::StatusServer server;
    app::SelfCheck check = {};
};

bool start(Service &service)
{
    if (bs_bitevent_create("app_evt", &service.group) != 0 || bs_mutex_create("registry", &service.registry_lock) != 0)
        return report_failure("creating the event-flag group and the lock");
    // The threads started from here on (the timer service's among them) leave
    // the stop signals to the main thread.
    app::block_service_signals();
    if (bs_timer_global_init() != 0)
        return report_failure("starting the timer service");
    if (!app::start_workers(service.workers, service.settings.workers, service.group, service.counters,
                            service.registry_lock, service.settings.arena_bytes))
        return report_failure("starting the workers");
    service.timers = app::Timers{service.group, &service.counters, service.settings.workers, nullptr, nullptr};
    if (!app::start_timers(service.timers, service.settings))
        return report_failure("starting the timers");
    if (!app::open_status_server(service.server, service.settings.status_port))
        return report_failure("opening the status port");
    printf("status: listening on 127.0.0.1:%u\n", service.server.port);
    fflush(stdout);
    service.check.group = service.group;
    service.check.port = service.server.port;
    if (!app::start_self_check(service.check))
        return report_failure("starting the status self-check");
    if (!app::accept_service_signals())
        return report_failure("installing the signal handlers");
    return true;
}

// Timers first, so that no more jobs are handed out; then the timer service,
// then the threads that use the group, then the group. Allocators and the
// configuration last.
bool stop(Service &service)
{
    app::close_status_server(service.server);
    const bool checked = app::finish_self_check(service.check, kSelfCheckWaitMs);
    app::destroy_timers(service.timers);
    const bool timer_service_stopped = bs_timer_global_stop() == 0;
    bs_timer_global_uninit();
    const bool workers_stopped = app::stop_workers(service.workers, service.settings.workers, kWorkerWaitMs);
    print_allocators();
    if (workers_stopped)
        app::delete_arenas(service.workers, service.settings.workers);
    bs_bitevent_destory(service.group);
    bs_mutex_destroy(service.registry_lock);
    printf("shutdown: %u requests answered, %u interrupted selects taken, timers destroyed, timer service %s, "
           "%d workers running\n",
           service.server.requests, service.server.interrupted_selects,
           timer_service_stopped ? "stopped" : "NOT stopped", service.counters.workers_running.load());
    if (!checked)
        report_failure("the status self-check");
    return checked && timer_service_stopped && workers_stopped;
}

} // namespace

int main(int argc, char **argv)
{
    uint32_t run_ms = 0;
    if (!parse_options(argc, argv, run_ms)) {
        fprintf(stderr, "usage: %s [--seconds N]\n", argv[0]);
        return 2;
    }
    char dir[BS_PATH_MAX];
    if (!own_directory(dir))
        return fail("finding its own directory");
    bs_set_proccess_path(dir);
    bs_init();
    static Service service;
    if (!app::load_settings(service.settings))
        return fail("reading config.ini");
    printf("device_app: %s, %d settings from %sconfig.ini\n", service.settings.device_name, g_config_num, dir);
    if (!app::exercise_scratch_dir(service.settings.scratch_dir))
        return fail("the scratch directory");
    if (!start(service))
        return 1;

    const app::StatusSource source = {&service.settings, &service.counters, bs_get_tick_count()};
    const bool served = app::serve_status(service.server, source, run_ms, service.check.running);
    printf("device_app: %s\n", served ? "stopping" : "stopping after a failure");
    printf("status: %s\n", source.line(service.server.requests).c_str());
    const bool stopped = stop(service);
    bs_config_unit();
    bs_uninit();
    if (!served || !stopped)
        return 1;
    printf("device_app: shut down cleanly\n");
    return 0;
}
