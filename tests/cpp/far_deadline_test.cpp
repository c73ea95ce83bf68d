// SPDX-License-Identifier: MIT
// Durations and time points of every representation and period, max() and
// min(), infinities and NaN, come to whole milliseconds rounded up, to "for
// ever" or to "now", and never overflow on the way (UndefinedBehaviorSanitizer
// stops the asan build at the first overflow).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <ratio>

#include "basesvc.hpp"
#include "cpp/cpp_test_support.h"

namespace
{
using bs_test::BoundedThread;
using bs_test::Clock;
using bs_test::kBound;
using std::chrono::duration;
using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using std::chrono::time_point;

// Serves both as the cap handed to the conversions and as the value for no deadline, so a finite
// duration of exactly this many milliseconds cannot be told from an endless one. The "limit" row
// expects that, and "limit - 1 ms" checks that one step below stays finite.
constexpr std::uint64_t kForEver = bs::detail::kLongestTimeoutMs;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// A period whose ratio to a millisecond has a large numerator and a large
// denominator, so that the exact integer conversion would overflow.
using awkward = duration<long long, std::ratio<999999999989, 1000000000000000>>;

// Passes the duration on in its own representation and period; a duration_cast here could already
// overflow or drop the fraction that has to round up.
template <class Rep, class Period> std::uint64_t ms(duration<Rep, Period> d)
{
    return bs::detail::ceil_ms(d, kForEver);
}
// Hands over both ends instead of their difference, because subtracting here could overflow: the
// span from nanoseconds::min() to nanoseconds::max() does not fit in 64 signed bits. An end that
// lies behind the start gives 0.
template <class From, class To> std::uint64_t ms_between(From from, To to)
{
    return bs::detail::ceil_ms_until(from, to, kForEver);
}

struct Conversion {
    const char *name;
    std::uint64_t got;
    std::uint64_t expected;
};

TEST(CppFarDeadlines, ConversionsSaturateAndRoundUp)
{
    // Fractions round up: 1000001 ns is 1.000001 ms and gives 2, and 4 thirds of a second are
    // 1333.33 ms and give 1334. NaN counts as now, like a negative duration. In the awkward row
    // 999999999 times 999999999989 is about 1e21, beyond 64 bits, while the true result, about
    // 999999998.989 ms, rounds up to 999999999.
    const Conversion table[] = {
        {"1 ns", ms(nanoseconds(1)), 1},
        {"1 ms in ns", ms(nanoseconds(1000000)), 1},
        {"1 ms + 1 ns", ms(nanoseconds(1000001)), 2},
        {"999 us", ms(microseconds(999)), 1},
        {"0 ms", ms(milliseconds(0)), 0},
        {"-5 ms", ms(milliseconds(-5)), 0},
        {"3 s", ms(seconds(3)), 3000},
        {"1 h", ms(hours(1)), 3600000},
        {"hours max", ms(hours::max()), kForEver},
        {"hours min", ms(hours::min()), 0},
        {"ns max", ms(nanoseconds::max()), kForEver},
        {"ns min", ms(nanoseconds::min()), 0},
        {"limit - 1 ms", ms(milliseconds(kForEver - 1)), kForEver - 1},
        {"limit", ms(milliseconds(kForEver)), kForEver},
        {"NaN s", ms(duration<double>(kNaN)), 0},
        {"+inf s", ms(duration<double>(kInf)), kForEver},
        {"-inf s", ms(duration<double>(-kInf)), 0},
        {"2.5 ms", ms(duration<double, std::milli>(2.5)), 3},
        {"double max s", ms(duration<double>::max()), kForEver},
        {"double lowest s", ms(duration<double>(std::numeric_limits<double>::lowest())), 0},
        {"float 1e30 h", ms(duration<float, std::ratio<3600>>(1e30f)), kForEver},
        {"float NaN", ms(duration<float>(std::numeric_limits<float>::quiet_NaN())), 0},
        {"long double max", ms(duration<long double>::max()), kForEver},
        {"unsigned max us", ms(duration<unsigned, std::micro>(UINT32_MAX)), 4294968},
        {"unsigned long long max ms", ms(duration<unsigned long long, std::milli>::max()), kForEver},
        {"4 thirds of a s", ms(duration<long long, std::ratio<1, 3>>(4)), 1334},
        {"255 weeks in 8 bits", ms(duration<std::uint8_t, std::ratio<604800>>(255)), 154224000000},
        {"-128 days in 8 bits", ms(duration<std::int8_t, std::ratio<86400>>(-128)), 0},
        {"awkward period", ms(awkward(999999999)), 999999999},

        {"time point 1 ns ahead", ms_between(nanoseconds(0), nanoseconds(1)), 1},
        {"time point behind", ms_between(seconds(2), milliseconds(1999)), 0},
        {"mixed periods", ms_between(duration<long long, std::ratio<1, 3>>(3), nanoseconds(1500000000)), 500},
        {"hours max ahead", ms_between(nanoseconds(5), hours::max()), kForEver},
        {"hours min ahead", ms_between(nanoseconds(5), hours::min()), 0},
        {"from ns min to ns max", ms_between(nanoseconds::min(), nanoseconds::max()), kForEver},
        {"from ns max to ns min", ms_between(nanoseconds::max(), nanoseconds::min()), 0},
        {"NaN time point", ms_between(nanoseconds(1000), duration<double>(kNaN)), 0},
        {"+inf time point", ms_between(nanoseconds(1000), duration<double>(kInf)), kForEver},
        {"-inf time point", ms_between(nanoseconds(1000), duration<double>(-kInf)), 0},
        {"from +inf", ms_between(duration<double>(kInf), nanoseconds(0)), 0},
    };
    for (const Conversion &c : table)
        EXPECT_EQ(c.got, c.expected) << c.name;
}

// A wait that must go on for ever ends only when the event is set, a little
// later from another thread; a wait that must end now returns at once.
struct Wait {
    const char *name;
    // Also the result expected from the wait: true when only a set can end it, false when it times
    // out at once.
    bool for_ever;
    std::function<bool(bs::event &)> on_event;
    // Empty for rows with a time point, which are then tried on the event alone.
    std::function<bool(bs::event_group &)> on_group;
};

// Captures the timeout by value, because the callables outlive this call inside the table. The
// group's optional result is reduced to whether it holds a value, so both callables answer alike:
// true for taken, false for timed out.
template <class Timeout> Wait wait_for(const char *name, bool for_ever, Timeout timeout)
{
    return {name, for_ever, [timeout](bs::event &e) { return e.wait_for(timeout); },
            [timeout](bs::event_group &g) { return g.wait_any(0x1, timeout, true).has_value(); }};
}
template <class TimePoint> Wait wait_until(const char *name, bool for_ever, TimePoint time)
{
    return {name, for_ever, [time](bs::event &e) { return e.wait_until(time); }, nullptr};
}

TEST(CppFarDeadlines, WaitsGoOnForEverOrEndNow)
{
    using steady_hours = time_point<std::chrono::steady_clock, hours>;
    using system_seconds = time_point<std::chrono::system_clock, duration<double>>;
    using steady_seconds = time_point<std::chrono::steady_clock, duration<double>>;
    const Wait table[] = {
        wait_for("hours max", true, hours::max()),
        wait_for("ns max", true, nanoseconds::max()),
        wait_for("+inf s", true, duration<double>(kInf)),
        wait_for("float max h", true, duration<float, std::ratio<3600>>::max()),
        wait_for("hours min", false, hours::min()),
        wait_for("NaN s", false, duration<double>(kNaN)),
        wait_for("-inf s", false, duration<double>(-kInf)),
        wait_until("steady hours max", true, steady_hours::max()),
        wait_until("system ns max", true, time_point<std::chrono::system_clock, nanoseconds>::max()),
        wait_until("steady +inf", true, steady_seconds(duration<double>(kInf))),
        wait_until("steady hours min", false, steady_hours::min()),
        wait_until("system NaN", false, system_seconds(duration<double>(kNaN))),
        wait_until("system -inf", false, system_seconds(duration<double>(-kInf))),
    };
    constexpr auto kSetAfter = std::chrono::milliseconds(30);
    for (const Wait &w : table) {
        SCOPED_TRACE(w.name);
        // New objects for each row, so a set left over from one row cannot end the wait of the
        // next.
        bs::event event;
        bs::event_group group("far");
        const auto run = [&](const std::function<bool()> &wait, const std::function<void()> &set) {
            // Starts as the opposite of the expected result, so the check below passes only if the
            // wait has returned and stored its own answer.
            bool taken = !w.for_ever;
            const auto start = Clock::now();
            // The wait has a thread of its own because this one must stay free to set the object,
            // and because a wait that hangs then ends the program at the bound instead of blocking
            // the run.
            BoundedThread waiter([&] { taken = wait(); });
            if (w.for_ever) {
                // Gives the waiter time to block; an endless timeout wrongly taken as now would
                // meanwhile return false.
                std::this_thread::sleep_for(kSetAfter);
                set();
            }
            // Has to come before taken is read: the waiter writes it without a lock, and joining
            // orders that write before the check.
            waiter.join();
            EXPECT_EQ(taken, w.for_ever);
            if (w.for_ever) {
                EXPECT_GE(Clock::now() - start, kSetAfter) << "ended before it was set";
            }
        };
        run([&] { return w.on_event(event); }, [&] { event.set(); });
        if (w.on_group)
            run([&] { return w.on_group(group); }, [&] { group.set(0x1); });
    }
}
} // namespace
