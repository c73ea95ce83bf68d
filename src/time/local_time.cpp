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
} // namespace

void bs_get_local_time(_bsLocalTime_t *t)
{
    const time_t now = time(nullptr);
    // localtime_r: concurrent callers must not share the conversion's storage.
    tm fields{};
    localtime_r(&now, &fields);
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
