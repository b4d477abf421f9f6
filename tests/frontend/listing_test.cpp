/*
 * Checks the lines that list an archive's members, with size, date, time and name in fixed
 * columns. Node packs these values into an EntryNode, and a table compares the text ListingLine
 * makes of it; TwoDigits and AmPmLetters are tested on their own. The ListEntries tests send a
 * whole EntryList through a FrontEnd to a FakeConsole and check the order, the line ends and the
 * character set taken from fe.Output.
 */
#include "frontend/listing.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_console.h"
#include "fixtures/archive_builder.h"
#include "support/heap.h"

namespace drelvan {
namespace {

using testing::DosDate;
using testing::DosTime;

EntryNode Node(uint32_t size, uint16_t date, uint16_t time, const std::string& name) {
    EntryNode node;
    node.Header.UncompressedSize = size;
    node.Header.ModDate = date;
    node.Header.ModTime = time;
    node.Name = PathString(name);
    return node;
}

TEST(TwoDigitsTest, GivesTheLastTwoDigits) {
    const struct {
        uint8_t Value;
        const char* Text;
    } cases[] = {{0, "00"}, {5, "05"}, {10, "10"}, {95, "95"}, {100, "00"}, {107, "07"}, {199, "99"}, {255, "55"}};
    // The cast makes a failure print the number; a uint8_t would be written as a character.
    for (const auto& c : cases) EXPECT_EQ(TwoDigits(c.Value), c.Text) << int(c.Value);
}

TEST(AmPmLettersTest, MorningThenAfternoon) {
    // Only valid hours are checked here. The packed time has five bits for the hour, so 24 to 31
    // can occur too; the table of lines expects a question mark for them.
    for (int hour = 0; hour < 24; ++hour) EXPECT_EQ(AmPmLetters[hour], hour < 12 ? 'a' : 'p') << hour;
}

struct LineCase {
    const char* Title;
    uint32_t Size;
    uint16_t Date;
    uint16_t Time;
    const char* Name;
    const char* Line;
};

// A size of up to 8 digits is right-aligned in its column. 123456789 has nine and moves the rest
// of the line one place to the right, so no digit is lost.
class ListingLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(ListingLines, HaveFixedColumns) {
    const LineCase& c = GetParam();
    // Hours are shown as 1 to 12: 0 gives 12 and 13 gives 1. Hours out of range follow the same
    // rule, so 24 gives 12 and 31 gives 7. Month, day and minute appear as stored, even month 15
    // or minute 63, and a date of 0 gives 0-00-80. Seconds are not shown.
    EXPECT_EQ(ListingLine(Node(c.Size, c.Date, c.Time, c.Name)), c.Line);
}

// Columns: size 1-8, month 11-12, day 14-15, year 17-18, hour 21-22, minute 24-25,
// letter 26, name from 29.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListingLines,
    ::testing::Values(
        LineCase{"afternoon_in_january", 1234, DosDate(1995, 1, 5), DosTime(15, 7, 0), "DOC/ReadMe.txt",
                 "    1234   1-05-95   3:07p  DOC/ReadMe.txt"},
        LineCase{"midnight", 0, DosDate(1989, 12, 31), DosTime(0, 0, 0), "A", "       0  12-31-89  12:00a  A"},
        LineCase{"noon", 7, DosDate(1990, 6, 1), DosTime(12, 30, 58), "B", "       7   6-01-90  12:30p  B"},
        LineCase{"one_in_the_afternoon", 7, DosDate(1990, 6, 1), DosTime(13, 1, 0), "B", "       7   6-01-90   1:01p  B"},
        LineCase{"last_hour", 7, DosDate(1990, 6, 1), DosTime(23, 59, 0), "B", "       7   6-01-90  11:59p  B"},
        LineCase{"last_morning_hour", 7, DosDate(1990, 6, 1), DosTime(11, 5, 0), "B", "       7   6-01-90  11:05a  B"},
        LineCase{"year_2000", 1, DosDate(2000, 2, 29), DosTime(9, 0, 0), "C", "       1   2-29-00   9:00a  C"},
        LineCase{"year_2007", 1, DosDate(2007, 10, 9), DosTime(9, 0, 0), "C", "       1  10-09-07   9:00a  C"},
        LineCase{"year_1980", 1, DosDate(1980, 1, 1), DosTime(0, 0, 0), "C", "       1   1-01-80  12:00a  C"},
        LineCase{"year_2107", 1, DosDate(2107, 1, 1), DosTime(0, 0, 0), "C", "       1   1-01-07  12:00a  C"},
        LineCase{"eight_digits", 99999999, DosDate(1993, 3, 3), DosTime(3, 3, 0), "D", "99999999   3-03-93   3:03a  D"},
        LineCase{"nine_digits_push_the_line", 123456789, DosDate(1993, 3, 3), DosTime(3, 3, 0), "D",
                 "123456789   3-03-93   3:03a  D"},
        LineCase{"above_2147483647_is_unsigned", 2147483648u, DosDate(1993, 3, 3), DosTime(3, 3, 0), "D",
                 "2147483648   3-03-93   3:03a  D"},
        LineCase{"largest_size", 4294967295u, DosDate(1993, 3, 3), DosTime(3, 3, 0), "D",
                 "4294967295   3-03-93   3:03a  D"},
        LineCase{"never_set_date", 5, 0, 0, "E", "       5   0-00-80  12:00a  E"},
        LineCase{"month_15_and_minute_63", 5, static_cast<uint16_t>((15 << 9) | (15 << 5) | 31),
                 static_cast<uint16_t>((10 << 11) | (63 << 5)), "F", "       5  15-31-95  10:63a  F"},
        LineCase{"hour_24_is_marked_bad", 5, DosDate(1995, 1, 5), static_cast<uint16_t>(24 << 11), "G",
                 "       5   1-05-95  12:00?  G"},
        LineCase{"hour_31_is_marked_bad", 5, DosDate(1995, 1, 5), static_cast<uint16_t>((31 << 11) | (7 << 5)), "G",
                 "       5   1-05-95   7:07?  G"},
        LineCase{"directory_entry_name_as_stored", 0, DosDate(1995, 1, 5), DosTime(15, 7, 0), "docs/Sub/",
                 "       0   1-05-95   3:07p  docs/Sub/"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.Title); });

TEST(ListEntriesTest, OneLinePerMemberInListOrderAndNothingElse) {
    FrontEnd fe;
    testing::FakeConsole console;
    console.Attach(fe);
    EntryList list;
    InitEntryList(list);
    // Neither sorted nor in one letter case, so sorting or upper-casing would show in the output.
    for (const char* name : {"ZED.TXT", "alpha.c", "MID/DLE.H"}) {
        EntryNode n = Node(10, DosDate(1995, 1, 5), DosTime(15, 7, 0), name);
        ASSERT_TRUE(AddEntry(list, n.Header, nullptr, n.Name));
    }
    ListEntries(fe, list);
    EXPECT_EQ(console.Output,
              "      10   1-05-95   3:07p  ZED.TXT\n"
              "      10   1-05-95   3:07p  alpha.c\n"
              "      10   1-05-95   3:07p  MID/DLE.H\n");
    EXPECT_EQ(list.Count, 3u) << "the list is not changed";
    FreeEntryList(list);
}

TEST(ListEntriesTest, NamesAreShownInTheHostsCharacters) {
    EntryNode cp437 = Node(1, DosDate(1995, 1, 5), DosTime(15, 7, 0), "CAF\x90\x1B.TXT");
    EntryNode utf8 = Node(1, DosDate(1995, 1, 5), DosTime(15, 7, 0), "\xE2\x82\xAC\x1B.txt");
    // This flag marks the name as UTF-8; without it the bytes count as code page 437.
    utf8.Header.Flags = 0x0800;
    const std::string prefix = "       1   1-05-95   3:07p  ";
    EXPECT_EQ(ListingLine(cp437), prefix + "CAF\x90\x1B.TXT");
    EXPECT_EQ(ListingLine(utf8), prefix + "\xE2\x82\xAC\x1B.txt");
    // On a UTF-8 host without a terminal, 90 becomes C3 89 while the ESC byte stays. The flagged
    // name is UTF-8 already and passes unchanged.
    EXPECT_EQ(ListingLine(cp437, {HostCharset::Utf8, false}), prefix + "CAF\xC3\x89\x1B.TXT");
    EXPECT_EQ(ListingLine(utf8, {HostCharset::Utf8, false}), prefix + "\xE2\x82\xAC\x1B.txt");
    // A terminal gets the arrow E2 86 90 in place of the ESC byte, in both kinds of name.
    EXPECT_EQ(ListingLine(cp437, {HostCharset::Utf8, true}), prefix + "CAF\xC3\x89\xE2\x86\x90.TXT");
    EXPECT_EQ(ListingLine(utf8, {HostCharset::Utf8, true}), prefix + "\xE2\x82\xAC\xE2\x86\x90.txt");
    // A byte terminal gets a question mark for ESC and another for 90, a control code in the C1
    // range.
    EXPECT_EQ(ListingLine(cp437, {HostCharset::Bytes, true}), prefix + "CAF??.TXT");

    FrontEnd fe;
    testing::FakeConsole console;
    console.Attach(fe);
    // ListEntries has no parameter for the kind of output, so it is set in fe before the call.
    fe.Output = {HostCharset::Utf8, false};
    EntryList list;
    InitEntryList(list);
    ASSERT_TRUE(AddEntry(list, cp437.Header, nullptr, cp437.Name));
    ListEntries(fe, list);
    EXPECT_EQ(console.Output, prefix + "CAF\xC3\x89\x1B.TXT\n");
    FreeEntryList(list);
}

TEST(ListEntriesTest, AnEmptyListWritesNothing) {
    FrontEnd fe;
    testing::FakeConsole console;
    console.Attach(fe);
    EntryList list;
    InitEntryList(list);
    ListEntries(fe, list);
    // The listing has no heading and no total line, so without members not even a line end is
    // written.
    EXPECT_EQ(console.Output, "");
}

}  // namespace
}  // namespace drelvan
