// SPDX-License-Identifier: MIT
#include <cstdint>

#include "basesvc.h"

namespace
{
bool is_leap_year(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days before each month, modulo 7.
constexpr int kCommonYearOffsets[12] = {0, 3, 3, 6, 1, 4, 6, 2, 5, 0, 3, 5};
constexpr int kLeapYearOffsets[12] = {0, 3, 4, 0, 2, 5, 0, 3, 6, 1, 4, 6};

int clamp_month(int month)
{
    if (month > 12)
        return 12;
    if (month < 1)
        return 1;
    return month;
}
} // namespace

int8_t bs_get_day_of_the_week(int year, int month, int day)
{
    const bool leap = is_leap_year(year);
    const int offset = (leap ? kLeapYearOffsets : kCommonYearOffsets)[clamp_month(month) - 1];
    // The year terms already count this year's leap day; the larger
    // correction takes it out again and the leap offsets add it back from
    // March on.
    const int correction = leap ? 2 : 1;
    // Summed in 64 bits: a year or a day near the 32-bit limits would
    // overflow an int, and every such date still has its weekday.
    const int64_t sum = int64_t{year} + year / 4 - year / 100 + year / 400 - correction + offset + day;
    // Truncating remainder: from year 1 on the sum is positive; dates before
    // it may come out negative, which marks them as outside the domain.
    return static_cast<int8_t>(sum % 7);
}
