// Shared pieces of the example device application.
#ifndef DEVICE_APP_APP_H
#define DEVICE_APP_APP_H

#include "basesvc.h"

namespace app
{

// The bits of the application's event-flag group. Worker i owns one job bit,
// one done bit and one exit bit; the rest are single events.
constexpr unsigned kMaxWorkers = 8;
constexpr unsigned job_bit(unsigned worker)
{
    return 1u << worker;
}
constexpr unsigned done_bit(unsigned worker)
{
    return 1u << (8 + worker);
}
constexpr unsigned exit_bit(unsigned worker)
{
    return 1u << (16 + worker);
}
constexpr unsigned kHeartbeat = 1u << 28;
constexpr unsigned kWatchdog = 1u << 29;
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
};

bool load_settings(Settings &settings);

// Waits up to timeout_ms for all bits of mask in group and clears them.
bool wait_all(CXosBitsetEvent *group, unsigned mask, unsigned timeout_ms);

} // namespace app

#endif
