// SPDX-License-Identifier: MIT
#include <cerrno>
#include <ctime>
#include <sys/time.h>

#include "basesvc.h"

namespace
{
void fill_record(const tm &fields, _bsLocalTime_t *t)
{
    t->year = static_cast<int16_t>(fields.tm_year + 1900);
    t->month = static_cast<int8_t>(fields.tm_mon + 1);
    t->day = static_cast<int8_t>(fields.tm_mday);
    t->weekday = static_cast<int8_t>(fields.tm_wday);
    t->hour = static_cast<int8_t>(fields.tm_hour);
    t->minute = static_cast<int8_t>(fields.tm_min);
    t->second = static_cast<int8_t>(fields.tm_sec);
}

// The record's fields as local standard time. Out-of-range values are left
// for mktime to normalise (day 32 of January is 1 February).
tm to_fields(const _bsLocalTime_t &t)
{
    tm fields{};
    fields.tm_sec = t.second;
    fields.tm_min = t.minute;
    fields.tm_hour = t.hour;
    fields.tm_mday = t.day;
    fields.tm_mon = t.month - 1;
    fields.tm_year = t.year - 1900;
    fields.tm_wday = t.weekday;
    fields.tm_isdst = 0;
    return fields;
}

// The record of a clock that cannot be read: -1 in every field, which no
// date has, so a caller cannot take it for one.
void fill_unreadable(_bsLocalTime_t *t)
{
    t->year = -1;
    t->month = -1;
    t->day = -1;
    t->weekday = -1;
    t->hour = -1;
    t->minute = -1;
    t->second = -1;
}
} // namespace

void bs_get_local_time(_bsLocalTime_t *t)
{
    // time() fails (EOVERFLOW) when the current time does not fit a 32-bit
    // time_t, past 03:14:07 UTC on 19 January 2038; its -1 would convert to
    // the last second of 1969. errno tells that failure from a clock that
    // really reads that second.
    const int saved_errno = errno;
    errno = 0;
    const time_t now = time(nullptr);
    // localtime_r: concurrent callers must not share the conversion's storage.
    tm fields{};
    if ((now == static_cast<time_t>(-1) && errno != 0) || localtime_r(&now, &fields) == nullptr) {
        fill_unreadable(t);
        return;
    }
    errno = saved_errno;
    fill_record(fields, t);
}

void bs_get_system_time(_bsLocalTime_t *t)
{
    bs_get_local_time(t);
}

int bs_set_local_time(const _bsLocalTime_t *t)
{
    tm fields = to_fields(*t);
    const time_t seconds = mktime(&fields);
    // mktime's failure value is one second before the epoch; setting the
    // clock there would turn an unrepresentable date (beyond 2038 with a
    // 32-bit time_t) into 1969, so the request is refused instead.
    if (seconds == static_cast<time_t>(-1))
        return -1;
    const timeval clock_value{seconds, 0};
    return settimeofday(&clock_value, nullptr);
}
