/*
 * Checks the plain state of an Engine: the values it starts with, the numbers behind its status
 * and option constants, and the small functions that change its flags and hooks. The cases build
 * their own Engine on the stack, so no archive is opened and no state passes from one test to
 * another. The flag functions work on OptionFlags by mask, while the hook setters store a callable
 * that the tests then call or check for emptiness.
 */
#include "engine/engine_state.h"

#include <gtest/gtest.h>

#include <vector>

namespace drelvan {
namespace {

TEST(EngineState, AFreshEngineStartsClearWithNoHooks) {
    Engine e;
    EXPECT_EQ(e.StatusCode, 0);
    EXPECT_EQ(e.OptionFlags, 0);
    // The start value is -1 and not 0 because 0 is a real file offset: the end record of an empty
    // archive can stand there.
    EXPECT_EQ(e.EndRecordPos, -1);
    EXPECT_FALSE(e.ArchiveFile.IsOpen());
    EXPECT_TRUE(e.OutputBasePath.Empty());
    EXPECT_FALSE(e.OnArchiveOpened || e.OnNameCheck || e.OnEntryStart || e.OnEntryDone || e.OnProgress);
}

TEST(EngineState, StatusValuesAndOptionBits) {
    EXPECT_EQ(EntryClass, 10000);
    EXPECT_EQ(ecUserAbort, 2926);
    EXPECT_EQ(ecFormatError, 9964);
    EXPECT_EQ(ecNotZipFile, 9966);
    // Member statuses are a base code plus EntryClass, here 9906 + 10000, which keeps them apart
    // from bare codes such as 9964.
    EXPECT_EQ(ecNoMatchingFiles + EntryClass, 19906);
    EXPECT_EQ(ecUnknownMethod + EntryClass, 19960);
    EXPECT_EQ(ecEncrypted + EntryClass, 19961);
    EXPECT_EQ(ecBadCrc + EntryClass, 19962);
    EXPECT_EQ(ecCannotCreate + EntryClass, 19963);
    EXPECT_EQ(ofRestorePaths, 0x0001);
    EXPECT_EQ(ofArchiveComment, 0x0002);
    EXPECT_EQ(ofFileComments, 0x0004);
}

TEST(OptionFlags, TestFlagsNeedsEveryBitOfTheMask) {
    Engine e;
    SetFlags(e, ofRestorePaths);
    // Only bit 0x0001 is set, so a mask of 0x0003 is met in part, which counts as false.
    EXPECT_FALSE(TestFlags(e, 0x0003));
    EXPECT_TRUE(TestFlags(e, ofRestorePaths));
    EXPECT_FALSE(TestFlags(e, ofArchiveComment));
    SetFlags(e, ofArchiveComment);
    EXPECT_TRUE(TestFlags(e, 0x0003));
    EXPECT_FALSE(TestFlags(e, 0x0007));
    // An empty mask asks for no bits and is therefore met by any flags.
    EXPECT_TRUE(TestFlags(e, 0));
}

TEST(OptionFlags, SetAndClearLeaveTheOtherBitsAlone) {
    struct Case {
        uint16_t Start, Mask, AfterSet, AfterClear;
    };
    const std::vector<Case> cases = {
        {0x0000, 0x0001, 0x0001, 0x0000}, {0x0006, 0x0001, 0x0007, 0x0006}, {0x0007, 0x0002, 0x0007, 0x0005},
        {0xFFFF, 0x0004, 0xFFFF, 0xFFFB}, {0x8001, 0x0006, 0x8007, 0x8001}, {0x1234, 0x0000, 0x1234, 0x1234},
    };
    for (const auto& c : cases) {
        Engine e;
        e.OptionFlags = c.Start;
        SetFlags(e, c.Mask);
        EXPECT_EQ(e.OptionFlags, c.AfterSet) << std::hex << c.Start << " " << c.Mask;
        // Clearing starts from the original value again, so it also meets bits that were not set:
        // 0x0006 with mask 0x0001 must stay 0x0006, where a toggle would give 0x0007.
        e.OptionFlags = c.Start;
        ClearFlags(e, c.Mask);
        EXPECT_EQ(e.OptionFlags, c.AfterClear) << std::hex << c.Start << " " << c.Mask;
    }
}

TEST(Hooks, SettersReplaceAndNullUnsetsAndEngineInitClearsAll) {
    Engine e;
    int called = 0;
    SetOnProgress(e, [&](uint32_t, uint32_t) { called = 1; return true; });
    // The two hooks differ in both their mark and their answer, so the false result and the 2
    // together show that the second replaced the first.
    SetOnProgress(e, [&](uint32_t, uint32_t) { called = 2; return false; });
    ASSERT_TRUE(e.OnProgress);
    EXPECT_FALSE(e.OnProgress(0, 0));
    EXPECT_EQ(called, 2);
    SetOnProgress(e, nullptr);
    EXPECT_FALSE(e.OnProgress);

    SetOnArchiveOpened(e, [](const PathString&, const uint8_t*, uint16_t) {});
    SetOnNameCheck(e, [](const CentralHeader&, PathString&) { return true; });
    SetOnEntryStart(e, [](uint8_t, const PathString&) {});
    SetOnEntryDone(e, [](const CentralHeader&, const PathString&, uint16_t) { return true; });
    SetOnProgress(e, [](uint32_t, uint32_t) { return true; });
    e.StatusCode = 77;
    // 5 is 0x0001 | 0x0004; setting 2 gives 7 and clearing it gives 5 again, the value expected
    // after EngineInit.
    e.OptionFlags = 5;
    // The flag operations and the hook setters leave the status alone.
    SetFlags(e, 2);
    ClearFlags(e, 2);
    SetOnEntryStart(e, nullptr);
    EXPECT_EQ(e.StatusCode, 77);
    EngineInit(e);
    EXPECT_FALSE(e.OnArchiveOpened || e.OnNameCheck || e.OnEntryStart || e.OnEntryDone || e.OnProgress);
    EXPECT_EQ(e.OptionFlags, 5);  // hooks only
}

}  // namespace
}  // namespace drelvan
