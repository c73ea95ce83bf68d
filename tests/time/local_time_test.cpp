// SPDX-License-Identifier: MIT
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <sys/time.h>

#include <gtest/gtest.h>

#include "basesvc.h"
#include "support/clock_set_recorder.h"
#include "support/time_abi.h"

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

void use_zone(const char *zone)
{
    setenv("TZ", zone, 1);
    tzset();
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
        bs_test::clock_set::g_call = bs_test::clock_set::Call{};
    }
    void TearDown() override
    {
        if (had_zone_)
            setenv("TZ", saved_zone_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_zone_ = false;
    std::string saved_zone_;
};

// Central European time: UTC+1, summer time UTC+2 from the last Sunday of
// March to the last Sunday of October. POSIX rules need no zone files.
constexpr const char *kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

// The mark of a time the library cannot represent: no field holds a value
// that a date could have.
void expect_unreadable(const _bsLocalTime_t &t)
{
    for (int field : {int{t.year}, int{t.month}, int{t.day}, int{t.weekday}, int{t.hour}, int{t.minute}, int{t.second}})
        EXPECT_EQ(field, -1);
    EXPECT_EQ(errno, EOVERFLOW);
}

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

// Read in 64 bits, the test's own clock and conversion serve as the oracle
// under either time ABI and past 2038.
TEST_F(LocalTime, ReadsTheLocalCalendarTimeInEveryZone)
{
    for (const char *zone : {"UTC0", kCentralEurope, "NST+3:30NDT,M3.2.0,M11.1.0"}) {
        use_zone(zone);
        SCOPED_TRACE(zone);
        for (int attempt = 0; attempt < 10; ++attempt) {
            int64_t before = 0;
            const bool representable = bs_test::time_abi::wall_clock_seconds(&before);
            _bsLocalTime_t local{};
            _bsLocalTime_t system{};
            bs_get_local_time(&local);
            bs_get_system_time(&system);
            int64_t after = 0;
            if (bs_test::time_abi::wall_clock_seconds(&after) != representable || after != before)
                continue; // a second boundary passed in between; read again
            if (!representable) {
                expect_unreadable(local);
                expect_unreadable(system);
                break;
            }
            tm fields{};
            ASSERT_TRUE(bs_test::time_abi::local_fields(before, &fields));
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

void expect_clock_set_to(const SetCase &c)
{
    SCOPED_TRACE(testing::Message() << c.zone << " " << c.record.year << "-" << int{c.record.month} << "-"
                                    << int{c.record.day});
    use_zone(c.zone);
    bs_test::clock_set::g_call = bs_test::clock_set::Call{};
    ASSERT_EQ(bs_set_local_time(&c.record), 0);
    ASSERT_EQ(bs_test::clock_set::g_call.calls, 1);
    const long long expected =
        days_since_epoch(c.year, c.month, c.day) * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
    EXPECT_EQ(bs_test::clock_set::g_call.seconds, expected);
    EXPECT_EQ(bs_test::clock_set::g_call.microseconds, 0);
    EXPECT_EQ(bs_test::clock_set::g_call.zone, nullptr);
}

// Run with the wall clock shifted past 2038 (the past_2038 entries of the
// suite), the reading must be a date after 19 January 2038, or the mark of a
// time the library cannot represent where the C library has only a 32-bit
// time_t. This also proves that the shift is in effect.
TEST_F(LocalTime, ReadsADatePast2038WhenTheClockIsThere)
{
    if (getenv("BASESVC_TEST_CLOCK_PAST_2038") == nullptr)
        GTEST_SKIP() << "the wall clock is not shifted";
    use_zone("UTC0");
    int64_t now = 0;
    const bool representable = bs_test::time_abi::wall_clock_seconds(&now);
    EXPECT_EQ(representable, bs_test::time_abi::kCLibraryHasTime64);
    _bsLocalTime_t record{};
    bs_get_local_time(&record);
    if (!bs_test::time_abi::kCLibraryHasTime64) {
        expect_unreadable(record);
        return;
    }
    EXPECT_GT(now, int64_t{INT32_MAX});
    EXPECT_GT(record.year, 2038);
    EXPECT_EQ(bs_get_day_of_the_week(record.year, record.month, record.day), record.weekday);
}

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
    for (const SetCase &c : cases)
        expect_clock_set_to(c);
}

TEST_F(LocalTime, ARecordReadAndWrittenBackKeepsTheClock)
{
    use_zone("UTC0");
    for (int attempt = 0; attempt < 10; ++attempt) {
        int64_t before = 0;
        const bool representable = bs_test::time_abi::wall_clock_seconds(&before);
        _bsLocalTime_t now{};
        bs_get_local_time(&now);
        bs_test::clock_set::g_call = bs_test::clock_set::Call{};
        const int result = bs_set_local_time(&now);
        int64_t after = 0;
        if (bs_test::time_abi::wall_clock_seconds(&after) != representable || after != before)
            continue;
        if (!representable) {
            // The mark is no date: writing it back must not set the clock.
            EXPECT_EQ(result, -1);
            EXPECT_EQ(bs_test::clock_set::g_call.calls, 0);
            return;
        }
        ASSERT_EQ(result, 0);
        EXPECT_EQ(bs_test::clock_set::g_call.seconds, before);
        return;
    }
    FAIL() << "the clock never stayed within one second";
}

TEST_F(LocalTime, SetPassesOnTheRefusal)
{
    use_zone("UTC0");
    bs_test::clock_set::g_call.result = -1;
    bs_test::clock_set::g_call.error = EPERM;
    const _bsLocalTime_t record{2024, 6, 1, 0, 10, 0, 0};
    EXPECT_EQ(bs_set_local_time(&record), -1);
    EXPECT_EQ(bs_test::clock_set::g_call.calls, 1);
    EXPECT_EQ(errno, EPERM);
}

// mktime's failure value must not become a clock one second before 1970.
TEST_F(LocalTime, SetRefusesADateMktimeCannotRepresent)
{
    use_zone("UTC0");
    const _bsLocalTime_t last_second_of_1969{1969, 12, 31, 0, 23, 59, 59};
    EXPECT_EQ(bs_set_local_time(&last_second_of_1969), -1);
    if constexpr (!bs_test::time_abi::kCLibraryHasTime64) {
        const _bsLocalTime_t beyond_2038{2040, 1, 1, 0, 0, 0, 0};
        EXPECT_EQ(bs_set_local_time(&beyond_2038), -1);
    }
    EXPECT_EQ(bs_test::clock_set::g_call.calls, 0);
}

// Wherever the C library has a 64-bit time_t the library uses it, whichever
// time ABI its caller is built for: dates past January 2038 set the clock.
TEST_F(LocalTime, SetWorksPast2038WhereTheCLibraryHas64BitTime)
{
    if constexpr (!bs_test::time_abi::kCLibraryHasTime64)
        GTEST_SKIP() << "this C library has only a 32-bit time_t";
    const SetCase cases[] = {
        {{2038, 1, 19, 0, 3, 14, 8}, "UTC0", 2038, 1, 19, 3, 14, 8},
        {{2038, 1, 19, 0, 4, 14, 8}, kCentralEurope, 2038, 1, 19, 3, 14, 8},
        {{2040, 2, 29, 0, 12, 0, 0}, "UTC0", 2040, 2, 29, 12, 0, 0},
        {{2106, 2, 7, 0, 6, 28, 16}, "UTC0", 2106, 2, 7, 6, 28, 16},
        {{2300, 12, 31, 0, 23, 59, 59}, kCentralEurope, 2300, 12, 31, 22, 59, 59},
    };
    for (const SetCase &c : cases)
        expect_clock_set_to(c);
}
} // namespace
