// SPDX-License-Identifier: MIT
// Shared pieces of the example device application.
#ifndef DEVICE_APP_APP_H
#define DEVICE_APP_APP_H

#include <atomic>

#include "basesvc.h"

namespace app
{

// The bits of the application's event-flag group. Worker i owns one job bit
// and one exit bit; the rest are single events.
constexpr unsigned kMaxWorkers = 8;
constexpr unsigned job_bit(unsigned worker)
{
    return 1u << worker;
}
constexpr unsigned exit_bit(unsigned worker)
{
    return 1u << (16 + worker);
}
constexpr unsigned kClientDone = 1u << 30;
constexpr unsigned kQuit = 1u << 31;

// Settings read from config.ini.
struct Settings {
    char device_name[BS_CONFIG_VALUE_SIZE];
    char scratch_dir[BS_CONFIG_VALUE_SIZE];
    int workers;
    int heartbeat_ms;
    int watchdog_ms;
    int arena_bytes;
    int status_port; // 0: the system chooses
};

bool load_settings(Settings &settings);

// What the service has done so far, as the status port reports it. Written
// by the timer service thread and the workers, read by the main thread.
struct Counters {
    std::atomic<unsigned> heartbeats{0};
    std::atomic<unsigned> watchdog_bites{0};
    std::atomic<unsigned> jobs{0};
    std::atomic<unsigned> arena_recycles{0};
    std::atomic<int> workers_running{0};
};

// Waits up to timeout_ms for all bits of mask in group and clears them.
bool wait_all(CXosBitsetEvent *group, unsigned mask, unsigned timeout_ms);

} // namespace app

#endif
