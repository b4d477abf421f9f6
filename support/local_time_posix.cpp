#include "support/local_time.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace drelvan {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
// Years of four digits: far inside what time_t (of 64 bits) and tm_year hold.
constexpr int kFirstYear = 1;
constexpr int kLastYear = 9999;

// Days from 1970-01-01 to a date of the Gregorian calendar (month 1-12), carried back
// before its start where need be. The year is counted from 1 March so that a leap day
// comes last in it, and in eras of 400 years, which all hold the same days.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    if (month <= 2) --year;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;                                                // 0-399
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;  // 0-365
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// Seconds from the epoch to these fields read as UTC.
int64_t AsUtc(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second) {
    return DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

int DaysInMonth(int year, int month) {
    if (month == 2) return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
    return month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31;
}

bool InRange(const LocalFields& f) {
    return f.Year >= kFirstYear && f.Year <= kLastYear && f.Month >= 1 && f.Month <= 12 && f.Day >= 1 &&
           f.Day <= DaysInMonth(f.Year, f.Month) && f.Hour >= 0 && f.Hour <= 23 && f.Minute >= 0 &&
           f.Minute <= 59 && f.Second >= 0 && f.Second <= 59;
}

bool FitsTimeT(int64_t t) {
    using Limits = std::numeric_limits<time_t>;
    if constexpr (std::is_signed_v<time_t> && sizeof(time_t) >= sizeof(int64_t)) {
        return true;
    } else {
        return t >= static_cast<int64_t>(Limits::min()) && t <= static_cast<int64_t>(Limits::max());
    }
}

// The local clock at t: its fields, and its offset from UTC as those fields read as UTC
// less t (which counts the leap seconds of a zone that keeps them). False where
// localtime_r fails.
bool LocalClock(int64_t t, struct tm& local, int64_t& offset) {
    const time_t when = static_cast<time_t>(t);
    if (localtime_r(&when, &local) == nullptr) return false;
    offset = AsUtc(int64_t{local.tm_year} + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                   local.tm_sec) -
             t;
    return true;
}

}  // namespace

// Every time the local clock shows as the fields is their seconds read as UTC less the
// offset in force then, and so lies within a day of them, as offsets stay under a day.
// Where the clock has one offset a day before and a day after, it keeps it all between,
// since no zone of the tz database changes its offset and back again within two days;
// the time is then the one candidate, which the clock must show as exactly the fields
// (a leap second between, or fields the clock skips, fail there). A rule written out in
// TZ can make a shorter summer time: the candidate is still checked against the clock,
// and only fields the clock shows twice could be given the other of their two times.
bool LocalTimeByOffset(const LocalFields& f, time_t& out) {
    if (!InRange(f)) return false;
    const int64_t asUtc = AsUtc(f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second);
    if (!FitsTimeT(asUtc - kSecondsPerDay) || !FitsTimeT(asUtc + kSecondsPerDay)) return false;
    struct tm local;
    int64_t before = 0;
    int64_t after = 0;
    if (!LocalClock(asUtc - kSecondsPerDay, local, before) || !LocalClock(asUtc + kSecondsPerDay, local, after))
        return false;
    if (before != after || before <= -kSecondsPerDay || before >= kSecondsPerDay) return false;
    const int64_t candidate = asUtc - before;
    int64_t offset = 0;
    if (!LocalClock(candidate, local, offset) || offset != before) return false;
    if (local.tm_year != f.Year - 1900 || local.tm_mon != f.Month - 1 || local.tm_mday != f.Day ||
        local.tm_hour != f.Hour || local.tm_min != f.Minute || local.tm_sec != f.Second)
        return false;
    out = static_cast<time_t>(candidate);
    return true;
}

time_t LocalTimeByMktime(const LocalFields& f) {
    // A year or month that struct tm cannot hold: no time at all.
    if (f.Year < std::numeric_limits<int>::min() + 1900 || f.Month == std::numeric_limits<int>::min())
        return static_cast<time_t>(-1);
    struct tm stamp;
    std::memset(&stamp, 0, sizeof stamp);
    stamp.tm_year = f.Year - 1900;
    stamp.tm_mon = f.Month - 1;
    stamp.tm_mday = f.Day;
    stamp.tm_hour = f.Hour;
    stamp.tm_min = f.Minute;
    stamp.tm_sec = f.Second;
    stamp.tm_isdst = -1;
    return mktime(&stamp);
}

time_t LocalTimeSeconds(const LocalFields& fields) {
    time_t seconds = 0;
    if (LocalTimeByOffset(fields, seconds)) return seconds;
    return LocalTimeByMktime(fields);
}

}  // namespace drelvan
