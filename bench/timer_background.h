// SPDX-License-Identifier: MIT
// The background of the run + stop scenarios, for the library's timer service
// and for libuv: the timers of bench::background_intervals_ms() (or the
// first of them) running, none of them due while a scenario lasts.
#ifndef BASESVC_BENCH_TIMER_BACKGROUND_H
#define BASESVC_BENCH_TIMER_BACKGROUND_H

#include <cstdint>
#include <vector>

#include <uv.h>

#include "basesvc.h"

namespace bench
{
// Starts the timer service and runs one timer per interval in it; the
// destructor stops and destroys them and tears the service down.
class service_background
{
public:
    explicit service_background(const std::vector<uint32_t> &intervals_ms) : up_(bs_timer_global_init() == 0)
    {
        for (uint32_t ms : intervals_ms) {
            const _bsTimerParam_t param = {ms, 0, nullptr, nullptr};
            _bsTimerId_t *timer = nullptr;
            if (up_ && bs_timer_create(&param, &timer) == 0 && bs_timer_run(timer) == 0)
                timers_.push_back(timer);
        }
    }
    ~service_background()
    {
        for (_bsTimerId_t *timer : timers_) {
            bs_timer_stop(timer);
            bs_timer_destory(timer);
        }
        bs_timer_global_stop();
        bs_timer_global_uninit();
    }
    service_background(const service_background &) = delete;
    service_background &operator=(const service_background &) = delete;

    bool up() const
    {
        return up_;
    }

private:
    bool up_;
    std::vector<_bsTimerId_t *> timers_;
};

inline void never_called(uv_timer_t *) {}

// One libuv timer per interval, started on the loop; libuv timers belong to
// the loop's thread, so the scenario starts and stops its own there too.
// close() closes them; each must then outlive the loop's next run, which
// finishes the close.
class uv_background
{
public:
    uv_background(uv_loop_t &loop, const std::vector<uint32_t> &intervals_ms) : timers_(intervals_ms.size())
    {
        for (size_t i = 0; i < intervals_ms.size(); ++i) {
            uv_timer_init(&loop, &timers_[i]);
            uv_timer_start(&timers_[i], never_called, intervals_ms[i], 0);
        }
    }
    uv_background(const uv_background &) = delete;
    uv_background &operator=(const uv_background &) = delete;

    void close()
    {
        for (uv_timer_t &timer : timers_)
            uv_close(reinterpret_cast<uv_handle_t *>(&timer), nullptr);
    }

private:
    std::vector<uv_timer_t> timers_;
};
} // namespace bench

#endif
