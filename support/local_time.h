// The seconds since the epoch of a date and time on the local clock, as mktime gives
// them, without the system call mktime makes on every use (it looks at the zone file
// again each time) wherever the local clock's offset from UTC settles the answer alone.
#pragma once

#include <ctime>

namespace drelvan {

// A date and time on the local clock as written: month 1-12, day 1-31, hour 0-23,
// minute and second 0-59. Fields may lie outside their ranges; mktime carries them
// into the next field then.
struct LocalFields {
    int Year = 1980;
    int Month = 1;
    int Day = 1;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
};

// What mktime gives for these fields with tm_isdst = -1, and so -1 where it fails:
// LocalTimeByOffset's answer where it has one, else mktime's.
time_t LocalTimeSeconds(const LocalFields& fields);

// True with out set where every field lies in its range, the local clock has one offset
// from UTC a day before the fields and a day after them, and shows the time that offset
// gives as exactly the fields: the only time it shows so (no zone of the tz database
// changes its offset and back within two days), the one mktime finds. False anywhere
// else (fields mktime would carry, times near a change of offset, years too far out for
// time_t), with out left alone. Reads the zone through localtime_r, which loads it once
// per process where mktime looks at it again on every call.
bool LocalTimeByOffset(const LocalFields& fields, time_t& out);

// The plain way: mktime on the fields with tm_isdst = -1.
time_t LocalTimeByMktime(const LocalFields& fields);

}  // namespace drelvan
