#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/temp_dir.h"
#include "support/local_time.h"
#include "support/platform.h"

namespace drelvan {
namespace {

using testing::TempDir;

// Sets TZ (or removes it, for the system's own zone) for the lifetime of the object and
// gives back what it was (or its absence).
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) previous_ = old;
        if (zone != nullptr)
            setenv("TZ", zone, 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
    ~ScopedTimeZone() {
        if (previous_)
            setenv("TZ", previous_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> previous_;
};

// Whether a zone changes its offset from UTC between 1980 and 2107.
enum class Changes { None, Some, Unknown };

struct Zone {
    const char* Label;
    const char* Tz;     // nullptr: TZ unset, the system's own zone (/etc/localtime)
    bool FromDatabase;  // a file of the zone database, not a rule written out in TZ
    Changes Offset;
};

void PrintTo(const Zone& zone, std::ostream* out) { *out << (zone.Tz != nullptr ? zone.Tz : "(TZ unset)"); }

const Zone kZones[] = {
    {"SystemZone", nullptr, false, Changes::Unknown},
    {"Utc", "UTC0", false, Changes::None},
    {"RuleUsEastern", "EST5EDT,M3.2.0,M11.1.0", false, Changes::Some},
    {"RuleHalfHourSouthern", "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", false, Changes::Some},
    {"RuleQuarterHour", "<+0545>-5:45", false, Changes::None},
    {"EuropeBerlin", "Europe/Berlin", true, Changes::Some},
    {"AmericaNewYork", "America/New_York", true, Changes::Some},
    {"AustraliaLordHowe", "Australia/Lord_Howe", true, Changes::Some},  // summer time of 30 minutes
    {"AsiaKathmandu", "Asia/Kathmandu", true, Changes::Some},           // +5:30, then +5:45 from 1986
    {"AmericaStJohns", "America/St_Johns", true, Changes::Some},        // -3:30, changes at 00:01, a double summer time in 1988
    {"EuropeAmsterdam", "Europe/Amsterdam", true, Changes::Some},
    {"AfricaMonrovia", "Africa/Monrovia", true, Changes::None},         // -0:44:30 until 1972
    {"EuropeDublin", "Europe/Dublin", true, Changes::Some},             // winter's GMT carries the summer-time flag
    {"PacificApia", "Pacific/Apia", true, Changes::Some},               // skipped 30 December 2011
    {"EuropeMoscow", "Europe/Moscow", true, Changes::Some},             // summer time all year 2011-2014
    {"AfricaCasablanca", "Africa/Casablanca", true, Changes::Some},     // summer time broken off for Ramadan
    {"RightEuropeBerlin", "right/Europe/Berlin", true, Changes::Some},  // counts leap seconds
};

std::string ZoneDirectory() {
    const char* dir = std::getenv("TZDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/usr/share/zoneinfo";
}

// Why the zone cannot be tested here, or "" when it can.
std::string MissingZone(const Zone& zone) {
    if (!zone.FromDatabase) return "";
    const std::string file = ZoneDirectory() + "/" + zone.Tz;
    if (access(file.c_str(), R_OK) == 0) return "";
    return file + " is absent (the tz database, Debian's tzdata, is not installed)";
}

LocalFields Fields(int year, int month, int day, int hour, int minute, int second) {
    LocalFields f;
    f.Year = year;
    f.Month = month;
    f.Day = day;
    f.Hour = hour;
    f.Minute = minute;
    f.Second = second;
    return f;
}

// mktime itself, called here rather than through the code under test.
time_t Mktime(const LocalFields& f) {
    struct tm stamp = {};
    stamp.tm_year = f.Year - 1900;
    stamp.tm_mon = f.Month - 1;
    stamp.tm_mday = f.Day;
    stamp.tm_hour = f.Hour;
    stamp.tm_min = f.Minute;
    stamp.tm_sec = f.Second;
    stamp.tm_isdst = -1;
    return mktime(&stamp);
}

std::string Text(const LocalFields& f) {
    std::ostringstream out;
    out << f.Year << "-" << f.Month << "-" << f.Day << " " << f.Hour << ":" << f.Minute << ":" << f.Second;
    return out.str();
}

bool InRange(const LocalFields& f) {
    using namespace std::chrono;
    const year_month_day date{year{f.Year}, month{static_cast<unsigned>(f.Month)}, day{static_cast<unsigned>(f.Day)}};
    return f.Month >= 1 && f.Day >= 1 && date.ok() && f.Hour >= 0 && f.Hour < 24 && f.Minute >= 0 &&
           f.Minute < 60 && f.Second >= 0 && f.Second < 60;
}

// Compares LocalTimeSeconds with mktime on these fields, mktime first: where mktime's
// answer hangs on the time it converted last (a repeated or skipped hour), the code
// under test then calls it from the state this call leaves, which gives the same again.
// Stops reporting after a few mismatches so that one fault does not flood the log.
class MktimeComparison {
public:
    void Check(const LocalFields& f) {
        const time_t expected = Mktime(f);
        const time_t got = LocalTimeSeconds(f);
        if (got != expected && ++mismatches_ <= 10)
            ADD_FAILURE() << Text(f) << ": " << got << ", mktime gives " << expected;
    }
    // Where the fast way must decide alone: it must, and give mktime's answer.
    void CheckDecidesAlone(const LocalFields& f) {
        const time_t expected = Mktime(f);
        time_t got = 0;
        const bool decided = LocalTimeByOffset(f, got);
        if ((!decided || got != expected) && ++mismatches_ <= 10)
            ADD_FAILURE() << Text(f) << ": " << (decided ? std::to_string(got) : "left to mktime")
                          << ", mktime gives " << expected;
    }
    void CheckLeftToMktime(const LocalFields& f) {
        time_t got = 0;
        if (LocalTimeByOffset(f, got) && ++mismatches_ <= 10)
            ADD_FAILURE() << Text(f) << ": out of range, yet decided without mktime as " << got;
    }

private:
    int mismatches_ = 0;
};

class LocalTimeInZone : public ::testing::TestWithParam<Zone> {
protected:
    void SetUp() override {
        const std::string missing = MissingZone(GetParam());
        if (!missing.empty()) GTEST_SKIP() << missing;
        zone_.emplace(GetParam().Tz);
    }
    void TearDown() override { zone_.reset(); }

private:
    std::optional<ScopedTimeZone> zone_;
};

// The same time of day two days before and after: mktime moves by exactly two days
// each way where the clock keeps its offset over those days.
bool SteadyForTwoDays(const LocalFields& f) {
    LocalFields earlier = f;
    LocalFields later = f;
    earlier.Day -= 2;
    later.Day += 2;
    const time_t at = Mktime(f);
    return Mktime(later) - at == 2 * 86400 && at - Mktime(earlier) == 2 * 86400;
}

TEST_P(LocalTimeInZone, EveryDosDateAtSeveralTimesOfDayMatchesMktime) {
    struct TimeOfDay {
        int Hour, Minute, Second;
    };
    const TimeOfDay times[] = {{0, 0, 0}, {1, 30, 0}, {2, 30, 30}, {3, 0, 58}, {12, 0, 0}, {23, 59, 58}};
    MktimeComparison compare;
    for (int year = 1980; year <= 2107; ++year) {
        for (int month = 1; month <= 12; ++month) {
            for (int day = 1; day <= 31; ++day) {  // every day a DOS date can hold, the 30th of February too
                for (const auto& t : times) {
                    const LocalFields f = Fields(year, month, day, t.Hour, t.Minute, t.Second);
                    if (InRange(f) && SteadyForTwoDays(f))
                        compare.CheckDecidesAlone(f);
                    else
                        compare.Check(f);
                }
            }
        }
    }
}

// The moments the clock changes its offset from UTC between 1980 and 2107, found by the
// hour and narrowed to the second.
struct Change {
    time_t At;
    long Before, After;
};

long OffsetAt(time_t t) {
    struct tm local;
    return localtime_r(&t, &local) != nullptr ? local.tm_gmtoff : LONG_MIN;
}

std::vector<Change> ChangesOfOffset() {
    const time_t first = 315532800 - 2 * 86400;  // 1980-01-01 UTC, less two days
    const time_t last = 4354819200 + 2 * 86400;  // 2108-01-01 UTC, and two days
    std::vector<Change> changes;
    long offset = OffsetAt(first);
    for (time_t t = first + 3600; t <= last; t += 3600) {
        const long now = OffsetAt(t);
        if (now == offset) continue;
        time_t low = t - 3600, high = t;
        while (high - low > 1) {
            const time_t middle = low + (high - low) / 2;
            (OffsetAt(middle) == offset ? low : high) = middle;
        }
        changes.push_back({high, offset, now});
        offset = now;
    }
    return changes;
}

LocalFields FieldsOfClock(time_t localSeconds) {
    struct tm clock;
    EXPECT_NE(gmtime_r(&localSeconds, &clock), nullptr);
    return Fields(clock.tm_year + 1900, clock.tm_mon + 1, clock.tm_mday, clock.tm_hour, clock.tm_min, clock.tm_sec);
}

TEST_P(LocalTimeInZone, EveryHalfHourAcrossEachChangeOfOffsetMatchesMktime) {
    const std::vector<Change> changes = ChangesOfOffset();
    if (GetParam().Offset != Changes::Unknown) {
        EXPECT_EQ(!changes.empty(), GetParam().Offset == Changes::Some) << changes.size() << " changes of offset found";
    }
    MktimeComparison compare;
    for (const auto& c : changes) {
        // The clock's readings on either side: each half hour from a day before the earlier
        // to a day after the later, and every two seconds for five minutes round each.
        const time_t shownBefore = c.At + c.Before;
        const time_t shownAfter = c.At + c.After;
        const time_t low = std::min(shownBefore, shownAfter);
        const time_t high = std::max(shownBefore, shownAfter);
        for (time_t t = (low - 26 * 3600) / 1800 * 1800; t <= high + 26 * 3600; t += 1800)
            compare.Check(FieldsOfClock(t));
        for (const time_t shown : {shownBefore, shownAfter}) {
            for (time_t t = shown - 300; t <= shown + 300; t += 2) compare.Check(FieldsOfClock(t));
        }
    }
}

// Every value a DOS stamp can hold outside the calendar: month 0 and 13-15, day 0 and
// past the month's end, hours 24-31, minutes 60-63, seconds 60 and 62, on their own and
// together, in ordinary years, leap years and the last ones.
TEST_P(LocalTimeInZone, OutOfRangeDosFieldsMatchMktimeAndAreLeftToIt) {
    MktimeComparison compare;
    for (int year : {1980, 1996, 2038, 2100, 2107}) {
        for (int month = 0; month <= 15; ++month) {
            for (int day : {0, 1, 28, 29, 30, 31}) {
                for (int hour : {0, 2, 23, 24, 31}) {
                    for (int minute : {0, 30, 59, 60, 63}) {
                        for (int second : {0, 30, 58, 60, 62}) {
                            const LocalFields f = Fields(year, month, day, hour, minute, second);
                            compare.Check(f);
                            if (!InRange(f)) compare.CheckLeftToMktime(f);
                        }
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, LocalTimeInZone, ::testing::ValuesIn(kZones),
                         [](const ::testing::TestParamInfo<Zone>& info) { return std::string(info.param.Label); });

// A rule written out in TZ can change the offset and back within a day, which the offset a
// day either side cannot tell from a steady clock: the time found must still be one the
// clock shows as the fields, and mktime's where the clock shows them once. (Fields it
// shows twice have two answers, and mktime's own choice then hangs on its last call.)
TEST(LocalTimeSeconds, ASummerTimeOfOneDayIsCheckedAgainstTheClock) {
    ScopedTimeZone scoped("<+01>-1<+02>,J60/0,J61/0");  // +02 from 1 March 00:00 to 2 March 00:00
    MktimeComparison compare;
    int mismatches = 0;
    for (int year = 1980; year <= 2107; ++year) {
        struct tm march = {};
        march.tm_year = year - 1900;
        march.tm_mon = 2;
        march.tm_mday = 1;
        const time_t firstOfMarch = timegm(&march);  // the clock's reading, not a time
        for (time_t shown = firstOfMarch - 2 * 86400; shown <= firstOfMarch + 3 * 86400; shown += 600) {
            const LocalFields f = FieldsOfClock(shown);
            int times = 0;
            for (const long offset : {3600L, 7200L}) {
                const time_t t = shown - offset;
                struct tm local;
                if (localtime_r(&t, &local) != nullptr && local.tm_gmtoff == offset) ++times;
            }
            if (times != 2) compare.Check(f);
            time_t found = 0;
            if (LocalTimeByOffset(f, found)) {
                struct tm local;
                ASSERT_NE(localtime_r(&found, &local), nullptr);
                const LocalFields back = Fields(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                                local.tm_min, local.tm_sec);
                if (Text(back) != Text(f) && ++mismatches <= 10)
                    ADD_FAILURE() << Text(f) << ": found " << found << ", which the clock shows as " << Text(back);
            }
        }
    }
}

TEST(LocalTimeSeconds, YearsFarOutMatchMktime) {
    const char* zones[] = {"UTC0", "EST5EDT,M3.2.0,M11.1.0"};
    for (const char* zone : zones) {
        ScopedTimeZone scoped(zone);
        MktimeComparison compare;
        for (int year : {INT_MIN + 1900, -100000, -1, 0, 1, 1583, 1900, 1969, 1970, 2038, 9999, 10000, 1000000,
                         INT_MAX}) {
            compare.Check(Fields(year, 1, 1, 0, 0, 0));
            compare.Check(Fields(year, 7, 1, 12, 0, 0));
            compare.Check(Fields(year, 12, 31, 23, 59, 59));
        }
        // The second before the epoch: a real time that mktime too gives as -1.
        compare.Check(Fields(1969, 12, 31, 18, 59, 59));
        compare.Check(Fields(1970, 1, 1, 0, 0, -1));
    }
}

// The fast way holds no state of its own: threads converting at once agree with one
// thread converting alone.
TEST(LocalTimeSeconds, ThreadsConvertingAtOnceAgreeWithOneThread) {
    ScopedTimeZone scoped("CET-1CEST,M3.5.0,M10.5.0/3");
    std::vector<LocalFields> stamps;
    for (int year = 1980; year <= 2107; year += 3) {
        for (int month = 1; month <= 12; ++month) stamps.push_back(Fields(year, month, 1 + month * 2, month, 17, 42));
    }
    std::vector<time_t> alone;
    for (const auto& f : stamps) alone.push_back(LocalTimeSeconds(f));
    std::vector<std::vector<time_t>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&stamps, &result] {
            for (int round = 0; round < 20; ++round) {
                result.clear();
                for (const auto& f : stamps) result.push_back(LocalTimeSeconds(f));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, alone);
}

// The stamp a real file gets is mktime's for the stamp's fields, in and out of range:
// summer and winter time, the hour the clock skips and the one it repeats, and fields
// that mktime carries over.
TEST(SetFileDateTime, StampsWhatMktimeGivesInAndOutOfRange) {
    ScopedTimeZone scoped("CET-1CEST,M3.5.0,M10.5.0/3");
    TempDir dir;
    struct Stamp {
        int Year, Month, Day, Hour, Minute, Second;
    };
    const Stamp stamps[] = {
        {1995, 1, 5, 15, 7, 30},   {1995, 7, 5, 15, 7, 30},  {2020, 3, 29, 2, 30, 0},  {2020, 10, 25, 2, 30, 0},
        {2107, 12, 31, 23, 59, 58}, {1980, 0, 10, 12, 0, 0},  {1999, 13, 1, 0, 0, 0},   {2003, 15, 31, 31, 63, 62},
        {2001, 3, 0, 12, 0, 0},    {2001, 2, 30, 12, 0, 0},  {2004, 6, 30, 24, 0, 0},  {2004, 6, 30, 10, 60, 0},
        {2004, 6, 30, 10, 59, 60}, {1980, 1, 1, 0, 0, 0},    {2020, 3, 28, 26, 30, 0}, {2020, 10, 25, 1, 63, 0},
    };
    for (const auto& s : stamps) {
        const uint16_t date = static_cast<uint16_t>((s.Year - 1980) << 9 | s.Month << 5 | s.Day);
        const uint16_t time = static_cast<uint16_t>(s.Hour << 11 | s.Minute << 5 | s.Second / 2);
        // The fields as a DOS stamp gives them back.
        const LocalFields f = Fields(s.Year, s.Month, s.Day, s.Hour, s.Minute, s.Second);
        FileHandle file;
        ASSERT_EQ(CreateOrTruncate(file, dir.File("stamped")), 0);
        const time_t expected = Mktime(f);
        ASSERT_EQ(SetFileDateTime(file, date, time), 0) << Text(f);
        ASSERT_EQ(CloseFile(file), 0);
        struct stat st;
        ASSERT_EQ(stat(dir.File("stamped").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, expected) << Text(f);
    }
}

}  // namespace
}  // namespace drelvan
