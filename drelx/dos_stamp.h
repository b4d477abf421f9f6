// DOS date and time stamps: the fields, whether they name a possible moment, and the
// local time they stand for.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace drelx {

struct DosStamp {
    int Year = 1980, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    bool Valid = false;  // month 1-12, a day the month has, hour < 24, minute < 60, second < 60
};

DosStamp ReadDosStamp(uint16_t date, uint16_t time);

// The stamp as local time; false for an impossible stamp.
bool DosStampToTime(const DosStamp& stamp, std::time_t& out);

// "YYYY-MM-DD", "HH:MM" and ISO 8601 "YYYY-MM-DDTHH:MM:SS".
std::string DateText(const DosStamp& stamp);
std::string TimeText(const DosStamp& stamp);
std::string IsoText(const DosStamp& stamp);

}  // namespace drelx
