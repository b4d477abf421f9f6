/*
 * Checks how ReadDosStamp splits the packed 16-bit date and time words and which stamps it calls
 * valid. Each table row goes through DosStampToTime as well, and then through IsoText if valid or
 * DateText and TimeText if not.
 */
#include "drelx/dos_stamp.h"

#include <gtest/gtest.h>

#include "fixtures/archive_builder.h"

namespace drelx {
namespace {

using drelvan::testing::DosDate;
using drelvan::testing::DosTime;

// Iso is null for an impossible stamp and is read only when Valid is set.
struct StampCase {
    uint16_t Date;
    uint16_t Time;
    bool Valid;
    const char* Iso;
};

TEST(DrelxDosStamp, PossibleAndImpossibleStamps) {
    // Seconds are stored halved, so a raw time of 30 means 60 seconds. The year 2100 is divisible
    // by 100 but not by 400, so it has no 29 February, while 2000 has one.
    const StampCase cases[] = {
        {DosDate(1995, 1, 5), DosTime(15, 7, 30), true, "1995-01-05T15:07:30"},
        {DosDate(2000, 2, 29), DosTime(0, 0, 0), true, "2000-02-29T00:00:00"},
        {DosDate(1999, 2, 29), DosTime(0, 0, 0), false, nullptr},
        {DosDate(2100, 2, 29), DosTime(0, 0, 0), false, nullptr},
        {DosDate(1990, 4, 31), DosTime(0, 0, 0), false, nullptr},
        {0, 0, false, nullptr},                                         // month 0, day 0
        {static_cast<uint16_t>((10 << 9) | (13 << 5) | 1), 0, false, nullptr},  // month 13
        {DosDate(1990, 1, 1), static_cast<uint16_t>(24 << 11), false, nullptr},
        {DosDate(1990, 1, 1), static_cast<uint16_t>(60 << 5), false, nullptr},
        {DosDate(1990, 1, 1), 30, false, nullptr},  // 60 seconds
    };
    for (const StampCase& c : cases) {
        const DosStamp s = ReadDosStamp(c.Date, c.Time);
        EXPECT_EQ(s.Valid, c.Valid) << c.Date << " " << c.Time;
        std::time_t t = 0;
        EXPECT_EQ(DosStampToTime(s, t), c.Valid);
        if (c.Valid) {
            EXPECT_EQ(IsoText(s), c.Iso);
            EXPECT_EQ(t, drelvan::testing::DosStampTime(c.Date, c.Time));
        } else {
            // The dashes are as wide as a real date and time.
            EXPECT_EQ(DateText(s), "----------");
            EXPECT_EQ(TimeText(s), "-----");
        }
    }
}

}  // namespace
}  // namespace drelx
