// SPDX-License-Identifier: MIT
// A bs::timer that outlives the bs::timer_service it was made on, running or
// stopped, while a second service runs or none: starting, stopping and
// destroying it touch no record the first teardown freed (AddressSanitizer
// sees a use after free otherwise) and leave none behind (LeakSanitizer).
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "basesvc.hpp"

namespace
{
using std::chrono::milliseconds;

struct Case {
    const char *name;
    bool running;        // started before its service went
    bool second_service; // a new service runs when the timer is used again
    bool start_again;    // start() is tried before the destructor
};

constexpr Case kCases[] = {
    {"running, second service, start then destroy", true, true, true},
    {"running, second service, destroy", true, true, false},
    {"stopped, second service, start then destroy", false, true, true},
    {"stopped, second service, destroy", false, true, false},
    {"running, no service, start then destroy", true, false, true},
    {"stopped, no service, destroy", false, false, false},
};

TEST(CppTimerOutlivingItsService, NeitherTouchesNorLeaksItsRecord)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        std::optional<bs::timer_service> first(std::in_place);
        std::optional<bs::timer> timer(std::in_place, milliseconds(100000), [&calls] { ++calls; });
        if (c.running) {
            ASSERT_TRUE(timer->start());
        }
        first.reset();
        std::optional<bs::timer_service> second;
        if (c.second_service)
            second.emplace();
        // Another timer of the second service gets its records from the same
        // heap, so a stale record is likely reused and a touch of it shows.
        std::optional<bs::timer> neighbour;
        if (c.second_service) {
            neighbour.emplace(milliseconds(100000), [] {});
            EXPECT_TRUE(neighbour->start());
        }
        EXPECT_FALSE(timer->running());
        if (c.start_again) {
            EXPECT_FALSE(timer->start()) << "a timer whose service went cannot run";
            EXPECT_FALSE(timer->running());
        }
        timer->stop();
        timer.reset();
        if (neighbour) {
            EXPECT_TRUE(neighbour->running()) << "the second service's timer was disturbed";
        }
        neighbour.reset();
        second.reset();
        EXPECT_EQ(calls, 0);
    }
}
} // namespace
