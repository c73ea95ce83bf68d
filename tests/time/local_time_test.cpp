#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <sys/time.h>

#include <gtest/gtest.h>

#include "basesvc.h"

// The library's call to settimeofday binds to this definition, so no test
// here ever sets the machine's clock: it records what would have been set and
// answers with a result the test chooses.
namespace
{
struct ClockSetCall {
    int calls = 0;
    timeval value{};
    const void *zone = nullptr;
    int result = 0;
    int error = 0;
};
ClockSetCall g_clock_set;
} // namespace

extern "C" int settimeofday(const struct timeval *tv, const struct timezone *tz) noexcept
{
    ++g_clock_set.calls;
    g_clock_set.value = *tv;
    g_clock_set.zone = tz;
    if (g_clock_set.result != 0)
        errno = g_clock_set.error;
    return g_clock_set.result;
}

namespace
{
// Days from 1970-01-01 to a proleptic Gregorian date, by counting whole
// years and months; an oracle that does not go through mktime.
long long days_since_epoch(int year, int month, int day)
{
    static const int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    auto is_leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    long long days = 0;
    for (int y = 1970; y < year; ++y)
        days += is_leap(y) ? 366 : 365;
    days += kDaysBefore[month - 1] + (month > 2 && is_leap(year) ? 1 : 0);
    return days + day - 1;
}

class LocalTime : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char *zone = getenv("TZ");
        had_zone_ = zone != nullptr;
        if (had_zone_)
            saved_zone_ = zone;
        g_clock_set = ClockSetCall{};
    }
    void TearDown() override
    {
        if (had_zone_)
            setenv("TZ", saved_zone_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void use_zone(const char *zone)
    {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    bool had_zone_ = false;
    std::string saved_zone_;
};

// Central European time: UTC+1, summer time UTC+2 from the last Sunday of
// March to the last Sunday of October. POSIX rules need no zone files.
constexpr const char *kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

void expect_record_matches(const _bsLocalTime_t &t, const tm &fields)
{
    EXPECT_EQ(t.year, fields.tm_year + 1900);
    EXPECT_EQ(t.month, fields.tm_mon + 1);
    EXPECT_EQ(t.day, fields.tm_mday);
    EXPECT_EQ(t.weekday, fields.tm_wday);
    EXPECT_EQ(t.hour, fields.tm_hour);
    EXPECT_EQ(t.minute, fields.tm_min);
    EXPECT_EQ(t.second, fields.tm_sec);
}

TEST_F(LocalTime, ReadsTheLocalCalendarTimeInEveryZone)
{
    for (const char *zone : {"UTC0", kCentralEurope, "NST+3:30NDT,M3.2.0,M11.1.0"}) {
        use_zone(zone);
        for (int attempt = 0; attempt < 10; ++attempt) {
            const time_t before = time(nullptr);
            _bsLocalTime_t local{};
            _bsLocalTime_t system{};
            bs_get_local_time(&local);
            bs_get_system_time(&system);
            if (time(nullptr) != before)
                continue; // a second boundary passed in between; read again
            tm fields{};
            localtime_r(&before, &fields);
            SCOPED_TRACE(zone);
            expect_record_matches(local, fields);
            expect_record_matches(system, fields);
            break;
        }
    }
}

struct SetCase {
    _bsLocalTime_t record;
    const char *zone;
    // The expected clock value as a UTC date and time.
    int year, month, day, hour, minute, second;
};

TEST_F(LocalTime, SetConvertsStandardTimeAndNormalisesFields)
{
    const SetCase cases[] = {
        {{2024, 1, 15, 0, 12, 30, 45}, "UTC0", 2024, 1, 15, 12, 30, 45},
        {{2024, 1, 15, 0, 12, 30, 45}, kCentralEurope, 2024, 1, 15, 11, 30, 45},
        // Read as standard time even inside summer time: still UTC+1.
        {{2023, 7, 4, 0, 12, 0, 0}, kCentralEurope, 2023, 7, 4, 11, 0, 0},
        // The weekday is ignored.
        {{2000, 2, 29, 6, 23, 59, 59}, "UTC0", 2000, 2, 29, 23, 59, 59},
        // Day 32 of January is 1 February; hour 24 is 00:00 of the next day.
        {{2023, 1, 32, 0, 8, 0, 0}, "UTC0", 2023, 2, 1, 8, 0, 0},
        {{2023, 12, 31, 0, 24, 0, 0}, "UTC0", 2024, 1, 1, 0, 0, 0},
        {{2021, 13, 1, 0, 0, 0, 0}, "UTC0", 2022, 1, 1, 0, 0, 0},
        {{2037, 12, 31, 0, 23, 59, 59}, "UTC0", 2037, 12, 31, 23, 59, 59},
    };
    for (const SetCase &c : cases) {
        use_zone(c.zone);
        g_clock_set = ClockSetCall{};
        ASSERT_EQ(bs_set_local_time(&c.record), 0);
        ASSERT_EQ(g_clock_set.calls, 1);
        const long long expected =
            days_since_epoch(c.year, c.month, c.day) * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
        EXPECT_EQ(static_cast<long long>(g_clock_set.value.tv_sec), expected)
            << c.zone << " " << c.record.year << "-" << int{c.record.month} << "-" << int{c.record.day};
        EXPECT_EQ(g_clock_set.value.tv_usec, 0);
        EXPECT_EQ(g_clock_set.zone, nullptr);
    }
}

TEST_F(LocalTime, ARecordReadAndWrittenBackKeepsTheClock)
{
    use_zone("UTC0");
    for (int attempt = 0; attempt < 10; ++attempt) {
        const time_t before = time(nullptr);
        _bsLocalTime_t now{};
        bs_get_local_time(&now);
        g_clock_set = ClockSetCall{};
        ASSERT_EQ(bs_set_local_time(&now), 0);
        if (time(nullptr) != before)
            continue;
        EXPECT_EQ(g_clock_set.value.tv_sec, before);
        return;
    }
    FAIL() << "the clock never stayed within one second";
}

TEST_F(LocalTime, SetPassesOnTheRefusal)
{
    use_zone("UTC0");
    g_clock_set.result = -1;
    g_clock_set.error = EPERM;
    const _bsLocalTime_t record{2024, 6, 1, 0, 10, 0, 0};
    EXPECT_EQ(bs_set_local_time(&record), -1);
    EXPECT_EQ(g_clock_set.calls, 1);
    EXPECT_EQ(errno, EPERM);
}

// mktime's failure value must not become a clock one second before 1970.
TEST_F(LocalTime, SetRefusesADateMktimeCannotRepresent)
{
    use_zone("UTC0");
    const _bsLocalTime_t last_second_of_1969{1969, 12, 31, 0, 23, 59, 59};
    EXPECT_EQ(bs_set_local_time(&last_second_of_1969), -1);
    if constexpr (sizeof(time_t) == 4) {
        const _bsLocalTime_t beyond_2038{2040, 1, 1, 0, 0, 0, 0};
        EXPECT_EQ(bs_set_local_time(&beyond_2038), -1);
    }
    EXPECT_EQ(g_clock_set.calls, 0);
}
} // namespace
