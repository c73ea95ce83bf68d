// SPDX-License-Identifier: MIT
#include <climits>
#include <ctime>

#include <gtest/gtest.h>

#include "basesvc.h"

namespace
{
struct WeekdayCase {
    int year, month, day;
    int weekday;
};

TEST(DayOfWeek, KnownDatesAndOutOfRangeArguments)
{
    const WeekdayCase cases[] = {
        {2024, 1, 1, 1},       // known dates
        {2023, 7, 4, 2},       //
        {2023, 8, 15, 2},      //
        {2000, 2, 29, 2},      //
        {1900, 3, 1, 4},       //
        {1970, 1, 1, 4},       //
        {1, 1, 1, 1},          //
        {2400, 12, 31, 0},     //
        {2024, 13, 1, 0},      // month above 12 is December: 1 December 2024, a Sunday
        {2024, 0, 1, 1},       // month below 1 is January
        {2024, -5, 1, 1},      // likewise
        {2024, 1, 0, 0},       // day 0 is 31 December 2023, a Sunday
        {2024, 1, 32, 4},      // the day is not limited: 1 February 2024, a Thursday
        {2023, 3, -1, 1},      // two days before 1 March 2023 (a Wednesday)
        {2024, 1, INT_MAX, 1}, // 2^31 - 1 days after a Sunday: the sum needs more than 32 bits
        {INT_MAX, 12, 31, 2},  // 400-year cycle: as 31 December 2047, a Tuesday
        {0, 1, 1, -1},         // year 0 lies outside the domain and comes out negative
    };
    for (const WeekdayCase &c : cases)
        EXPECT_EQ(bs_get_day_of_the_week(c.year, c.month, c.day), c.weekday)
            << c.year << "-" << c.month << "-" << c.day;
}

bool is_leap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// With a 64-bit time_t the C library's own calendar checks the walk below
// (unused where time_t is 32 bits wide).
[[maybe_unused]] int libc_weekday(int year, int month, int day)
{
    tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = 12;
    const time_t seconds = timegm(&fields);
    tm back{};
    gmtime_r(&seconds, &back);
    return back.tm_wday;
}

// Walks every day from 1 January 1601, a Monday, counting weekdays one by
// one; this oracle shares nothing with the function's closed formula.
TEST(DayOfWeek, EveryDayFrom1601To2400MatchesTheCalendar)
{
    int weekday = 1;
    for (int year = 1601; year <= 2400; ++year) {
        for (int month = 1; month <= 12; ++month) {
            for (int day = 1; day <= days_in_month(year, month); ++day) {
                ASSERT_EQ(bs_get_day_of_the_week(year, month, day), weekday) << year << "-" << month << "-" << day;
                if constexpr (sizeof(time_t) >= 8) {
                    ASSERT_EQ(libc_weekday(year, month, day), weekday) << year << "-" << month << "-" << day;
                }
                weekday = (weekday + 1) % 7;
            }
        }
    }
}
} // namespace
