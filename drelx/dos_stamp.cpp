/*
 * Unpacks the two 16-bit words of a DOS stamp, checks them against the calendar, and turns the
 * result into local time or text. ReadDosStamp sets Valid, on which DosStampToTime, DateText and
 * TimeText depend.
 */
#include "drelx/dos_stamp.h"

#include <cstdio>

#include "support/local_time.h"

namespace drelx {

DosStamp ReadDosStamp(uint16_t date, uint16_t time) {
    DosStamp s;
    // Date 0x5A6F gives 45 in the top seven bits, so 2025, then month 3 and day 15.
    s.Year = 1980 + (date >> 9);
    s.Month = (date >> 5) & 0x0F;
    s.Day = date & 0x1F;
    s.Hour = time >> 11;
    s.Minute = (time >> 5) & 0x3F;
    // Seconds are stored in steps of two: 29 means 58, while 30 and 31 give 60 and 62 and fail the
    // check below.
    s.Second = (time & 0x1F) * 2;
    static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool valid = s.Month >= 1 && s.Month <= 12 && s.Day >= 1 && s.Hour < 24 && s.Minute < 60 && s.Second < 60;
    if (valid) {
        const bool leap = (s.Year % 4 == 0 && s.Year % 100 != 0) || s.Year % 400 == 0;
        // Reached only with a month of 1 to 12, which keeps the table index in range.
        const int days = s.Month == 2 && !leap ? 28 : kDays[s.Month - 1];
        valid = s.Day <= days;
    }
    s.Valid = valid;
    return s;
}

bool DosStampToTime(const DosStamp& stamp, std::time_t& out) {
    if (!stamp.Valid) return false;
    // mktime's answer, without its look at the zone file for every stamp.
    drelvan::LocalFields fields;
    fields.Year = stamp.Year;
    fields.Month = stamp.Month;
    fields.Day = stamp.Day;
    fields.Hour = stamp.Hour;
    fields.Minute = stamp.Minute;
    fields.Second = stamp.Second;
    out = drelvan::LocalTimeSeconds(fields);
    return out != static_cast<std::time_t>(-1);
}

std::string DateText(const DosStamp& s) {
    if (!s.Valid) return "----------";
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", s.Year, s.Month, s.Day);
    return text;
}

std::string TimeText(const DosStamp& s) {
    if (!s.Valid) return "-----";
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", s.Hour, s.Minute);
    return text;
}

std::string IsoText(const DosStamp& s) {
    // Valid is not consulted: an impossible stamp shows its raw fields, such as month 00.
    char text[24];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", s.Year, s.Month, s.Day, s.Hour, s.Minute,
                  s.Second);
    return text;
}

}  // namespace drelx
