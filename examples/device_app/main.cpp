// The example device application: a small program that uses the library the
// way device applications do. It declares its own directory as the process
// path, reads config.ini shipped beside it, coordinates worker threads
// through an event-flag group, runs a heartbeat and a watchdog timer, draws
// messages from arenas, answers one request over loopback TCP, creates,
// walks and removes a scratch directory, and shuts down in order.
#include <cstdio>
#include <libgen.h>
#include <unistd.h>

#include "app.h"
#include "scratch.h"
#include "status_server.h"
#include "timers.h"
#include "workers.h"

namespace
{

constexpr int kRounds = 2;
constexpr int kBeats = 3;
constexpr unsigned kWorkerWaitMs = 3000;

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

bool run_workers(app::Worker *workers, int count)
{
    for (int round = 0; round < kRounds; ++round) {
        if (!app::run_round(workers, count, kWorkerWaitMs))
            return false;
    }
    for (int i = 0; i < count; ++i)
        printf("workers: %s\n", workers[i].message != nullptr ? workers[i].message : "(no message)");
    print_allocators();
    return true;
}

int fail(const char *what)
{
    fprintf(stderr, "device_app: %s failed\n", what);
    return 1;
}

} // namespace

int main()
{
    char dir[BS_PATH_MAX];
    if (!own_directory(dir))
        return fail("finding its own directory");
    bs_set_proccess_path(dir);
    bs_init();
    app::Settings settings;
    if (!app::load_settings(settings))
        return fail("reading config.ini");
    printf("device_app: %s, %d settings from %sconfig.ini\n", settings.device_name, g_config_num, dir);

    CXosBitsetEvent *group = nullptr;
    if (bs_bitevent_create("app_evt", &group) != 0)
        return fail("creating the event-flag group");
    bs_timer_global_init();

    static app::Worker workers[app::kMaxWorkers];
    if (!app::start_workers(workers, settings.workers, group, settings.arena_bytes) ||
        !run_workers(workers, settings.workers))
        return fail("the worker rounds");

    app::Timers timers = {group, 0, nullptr, nullptr};
    if (!app::create_timers(timers, settings) || !app::run_timers(timers, kBeats, settings))
        return fail("the timers");

    char reply[128];
    snprintf(reply, sizeof reply, "%s: %d heartbeats, %d workers", settings.device_name, timers.beats,
             settings.workers);
    if (!app::serve_one_status_request(group, reply))
        return fail("the status request");
    if (!app::exercise_scratch_dir(settings.scratch_dir))
        return fail("the scratch directory");

    // Shut down in order: timers, then the service, then the threads that
    // use the group, then the group; allocators and configuration last.
    app::destroy_timers(timers);
    bs_timer_global_stop();
    bs_timer_global_uninit();
    if (!app::stop_workers(workers, settings.workers, kWorkerWaitMs))
        return fail("stopping the workers");
    bs_bitevent_destory(group);
    bs_config_unit();
    bs_uninit();
    printf("device_app: shut down cleanly\n");
    return 0;
}
