/*
 * Checks the hooks that talk to the user while an archive is processed: the archive line, the
 * overwrite question, the member's label, the progress dots and the result. The fixture joins a
 * FrontEnd to a FakeConsole, whose queued keys and replies drive the hooks and whose output is
 * compared. For one member the order is AskOverwrite, ShowEntryStart, ShowProgress,
 * ShowEntryResult: the first leaves the name to show in DisplayName, the second prints it and
 * resets DotCount, and the third counts that up. Later tests cover UTF-8 hosts and terminals.
 */
#include "frontend/console_hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "fake_console.h"

namespace drelvan {
namespace {

using testing::FakeConsole;

class HooksTest : public ::testing::Test {
protected:
    // The hooks keep a pointer to console, so it has to live as long as they are called through
    // fe.
    void SetUp() override { console.Attach(fe); }

    // AskOverwrite on name; gives the answer and leaves the (changed) name in asked.
    bool Ask(const std::string& name) {
        asked = PathString(name);
        return AskOverwrite(fe, header, asked);
    }

    FrontEnd fe;
    FakeConsole console;
    CentralHeader header;
    PathString asked;
};

// The line as a terminal shows it: a backspace moves back one column, text overwrites.
std::string Rendered(const std::string& output) {
    // Two dots followed by backspace, blank, backspace leave one dot: the blank replaces the
    // second dot and is trimmed at the end.
    std::string screen;
    std::size_t column = 0;
    for (char c : output) {
        if (c == '\b') {
            if (column > 0) --column;
            continue;
        }
        // column never exceeds the length, so a character either replaces one already shown or
        // extends the line by one.
        if (column < screen.size()) screen[column] = c; else screen.push_back(c);
        ++column;
    }
    while (!screen.empty() && screen.back() == ' ') screen.pop_back();
    return screen;
}

TEST_F(HooksTest, ArchiveLineEndsInCrLfAndAnEmptyLine) {
    ShowArchive(fe, PathString("ARC.ZIP"), nullptr, 0);
    EXPECT_EQ(console.Output, "Searching   ARC.ZIP  \r\n\n");
}

TEST_F(HooksTest, ArchiveCommentIsWrittenByteForByte) {
    const std::string comment = "Line one\r\nline\ttwo\x01";
    ShowArchive(fe, PathString("ARC.ZIP"), reinterpret_cast<const uint8_t*>(comment.data()),
                static_cast<uint16_t>(comment.size()));
    EXPECT_EQ(console.Output, "Searching   ARC.ZIP  " + comment + "\r\n\n");
}

TEST_F(HooksTest, TestModeNeverAsksAndNamesTheNullDevice) {
    fe.TestMode = true;
    // The file is listed as existing, so a lookup would lead to the question; ExistenceChecks
    // shows that none is made.
    console.ExistingFiles = {"DOC\\A.TXT"};
    EXPECT_TRUE(Ask("doc\\a.txt"));
    EXPECT_EQ(asked.Str(), "NUL");
    // The caller's name now says NUL, so the label has to take the member's real name from
    // DisplayName.
    EXPECT_EQ(fe.DisplayName.Str(), "DOC\\A.TXT");
    EXPECT_EQ(console.ExistenceChecks, 0);
    EXPECT_EQ(console.KeysRead, 0);
    EXPECT_TRUE(console.Output.empty());
}

TEST_F(HooksTest, AMissingFileIsWrittenUnderTheUpperCasedName) {
    EXPECT_TRUE(Ask("out\\new.txt"));
    EXPECT_EQ(asked.Str(), "OUT\\NEW.TXT");
    EXPECT_EQ(fe.DisplayName.Str(), "OUT\\NEW.TXT");
    EXPECT_EQ(console.KeysRead, 0);
    EXPECT_TRUE(console.Output.empty());
}

struct KeyCase {
    const char* Title;
    uint16_t Key;
    bool Extract;
    const char* Echo;
};

class OverwriteKeys : public HooksTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(OverwriteKeys, AnswerTheQuestion) {
    const KeyCase& c = GetParam();
    console.ExistingFiles = {"A.TXT"};
    console.Keys = {c.Key};
    EXPECT_EQ(Ask("a.txt"), c.Extract);
    // The echo is the answer taken, not the key pressed: y is shown as Y, and Escape, Enter and
    // Space as N.
    EXPECT_EQ(console.Output, std::string("Overwrite   A.TXT (Y/N/R)? ") + c.Echo + "\n");
    EXPECT_EQ(asked.Str(), "A.TXT");
    EXPECT_EQ(console.KeysRead, 1);
}

// 0x1559 has the letter Y, 0x59, in its low byte and still means No, so the key must be compared
// as a whole and not cut to a character.
INSTANTIATE_TEST_SUITE_P(Keys, OverwriteKeys,
                         ::testing::Values(KeyCase{"Y", 'Y', true, "Y"}, KeyCase{"y", 'y', true, "Y"},
                                           KeyCase{"N", 'N', false, "N"}, KeyCase{"n", 'n', false, "N"},
                                           KeyCase{"Escape", 27, false, "N"}, KeyCase{"Enter", 13, false, "N"},
                                           KeyCase{"Space", ' ', false, "N"},
                                           KeyCase{"ExtendedKey", 0x4800, false, "N"},
                                           KeyCase{"ExtendedKeyWithYInLowByte", 0x1559, false, "N"}),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.Title); });

TEST_F(HooksTest, RenameWithAnEmptyReplyAsksTheWholeQuestionAgain) {
    console.ExistingFiles = {"A.TXT"};
    // The empty reply cancels the renaming and leads back to the key question, where N ends it
    // with the old name unchanged.
    console.TypeKeys("rN");
    console.Lines = {""};
    EXPECT_FALSE(Ask("a.txt"));
    EXPECT_EQ(console.Output,
              "Overwrite   A.TXT (Y/N/R)? R \n"
              "Overwrite   A.TXT (Y/N/R)? N\n");
    EXPECT_EQ(asked.Str(), "A.TXT");
}

// Each reply holds a path separator or a drive colon, but a rename may only change the file name
// inside the member's directory.
class RefusedReplies : public HooksTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RefusedReplies, OnlyThePromptIsWrittenAgain) {
    console.ExistingFiles = {"DIR\\A.TXT"};
    // One key is enough. If the whole question came again, the empty key queue would give Enter,
    // which means No.
    console.TypeKeys("R");
    console.Lines = {GetParam(), "b.txt"};
    EXPECT_TRUE(Ask("dir\\a.txt"));
    EXPECT_EQ(console.Output, std::string("Overwrite   DIR\\A.TXT (Y/N/R)? R ") + GetParam() + "\nR b.txt\n");
    EXPECT_EQ(asked.Str(), "DIR\\B.TXT");
    EXPECT_EQ(fe.DisplayName.Str(), "DIR\\B.TXT");
}

INSTANTIATE_TEST_SUITE_P(Replies, RefusedReplies,
                         ::testing::Values("..\\x.txt", "sub\\x.txt", "c:x.txt", "x:", "../x.txt", "/etc/x",
                                           "sub/x.txt"));

TEST_F(HooksTest, RenameKeepsTheDirectoryAndUpperCasesTheReply) {
    console.ExistingFiles = {"OUT\\DOCS\\README.TXT"};
    console.TypeKeys("r");
    console.Lines = {"new.txt"};
    EXPECT_TRUE(Ask("OUT\\DOCS\\README.TXT"));
    EXPECT_EQ(asked.Str(), "OUT\\DOCS\\NEW.TXT");
    EXPECT_EQ(fe.DisplayName.Str(), "OUT\\DOCS\\NEW.TXT");
    EXPECT_EQ(console.Output, "Overwrite   OUT\\DOCS\\README.TXT (Y/N/R)? R new.txt\n");
}

TEST_F(HooksTest, RenameToAnotherExistingFileAsksForThatName) {
    console.ExistingFiles = {"A.TXT", "B.TXT"};
    // The new name is looked up like the first one: r leads to B.TXT, which exists too, and y
    // answers the question for that name.
    console.TypeKeys("ry");
    console.Lines = {"b.txt"};
    EXPECT_TRUE(Ask("a.txt"));
    EXPECT_EQ(asked.Str(), "B.TXT");
    EXPECT_EQ(console.Output,
              "Overwrite   A.TXT (Y/N/R)? R b.txt\n"
              "Overwrite   B.TXT (Y/N/R)? Y\n");
}

TEST_F(HooksTest, ALongReplyIsCutToAPath) {
    console.ExistingFiles = {"D\\A.TXT"};
    console.TypeKeys("r");
    console.Lines = {std::string(100, 'x')};
    EXPECT_TRUE(Ask("d\\a.txt"));
    EXPECT_EQ(asked.Str(), "D\\" + std::string(77, 'X'));
    EXPECT_EQ(asked.Length(), 79u);
}

TEST_F(HooksTest, EndOfInputAtTheQuestionSkipsTheMember) {
    // The keys have run out: a read gives Enter, and Enter answers No.
    console.ExistingFiles = {"A.TXT"};
    EXPECT_FALSE(Ask("a.txt"));
    EXPECT_EQ(console.Output, "Overwrite   A.TXT (Y/N/R)? N\n");
}

struct LabelCase {
    int Method;
    const char* Label;  // null: no label
};

class EntryLabels : public HooksTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(EntryLabels, ShowTheMethodsLabelAndTheRecordedName) {
    const LabelCase& c = GetParam();
    // This differs from the name passed to ShowEntryStart, so the output tells which of the two
    // the label line shows.
    fe.DisplayName = DisplayText("DOC\\A.TXT");
    fe.DotCount = 5;
    ShowEntryStart(fe, static_cast<uint8_t>(c.Method), PathString("NUL"));
    if (c.Label == nullptr) {
        EXPECT_EQ(console.Output, "");
        EXPECT_EQ(fe.DotCount, 5) << "no label: the dot count is not reset";
    } else {
        EXPECT_EQ(console.Output, std::string(c.Label) + "DOC\\A.TXT  ");
        // Labels are padded to 12 characters so that the names line up in one column.
        EXPECT_EQ(std::string(c.Label).size(), 12u);
        EXPECT_EQ(fe.DotCount, 0);
    }
}

// Methods 2 to 5 share one label. For a method without a label nothing is written, not even the
// name.
INSTANTIATE_TEST_SUITE_P(Methods, EntryLabels,
                         ::testing::Values(LabelCase{0, "Extracting  "}, LabelCase{1, "Unshrinking "},
                                           LabelCase{2, "Expanding   "}, LabelCase{3, "Expanding   "},
                                           LabelCase{4, "Expanding   "}, LabelCase{5, "Expanding   "},
                                           LabelCase{6, "Exploding   "}, LabelCase{7, nullptr},
                                           LabelCase{8, "Inflating   "}, LabelCase{9, nullptr},
                                           LabelCase{99, nullptr}, LabelCase{255, nullptr}));

TEST_F(HooksTest, TestModeLabelsEveryMethodAndShowsTheWouldBeName) {
    fe.TestMode = true;
    for (int method : {0, 6, 7, 9, 255}) {
        console.Output.clear();
        // Built anew in each round because AskOverwrite turns it into NUL. Methods 7, 9 and 255,
        // which get no label when extracting, do get one here.
        PathString name("doc\\a.txt");
        ASSERT_TRUE(AskOverwrite(fe, header, name));
        ShowEntryStart(fe, static_cast<uint8_t>(method), name);
        EXPECT_EQ(console.Output, "Testing     DOC\\A.TXT  ") << "method " << method;
    }
}

TEST_F(HooksTest, TheFirstEightProgressCallsDrawEightDots) {
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(ShowProgress(fe, 0, 0));
    EXPECT_EQ(console.Output, "........");
    // From the ninth call on, an odd call wipes a dot with backspace, blank, backspace and an even
    // one draws it again, so the line keeps moving without growing.
    EXPECT_TRUE(ShowProgress(fe, 0, 0));
    EXPECT_EQ(console.Output, "........\b \b");
    EXPECT_TRUE(ShowProgress(fe, 0, 0));
    EXPECT_EQ(console.Output, "........\b \b.");
    EXPECT_EQ(fe.DotCount, 10);
}

TEST_F(HooksTest, ALongMemberEndsWithSevenOrEightDots) {
    for (int calls : {1, 7, 8, 9, 10, 11, 100, 101, 5000, 5001}) {
        console.Output.clear();
        fe.DisplayName = DisplayText("BIG.BIN");
        ShowEntryStart(fe, 0, PathString("BIG.BIN"));
        for (int i = 0; i < calls; ++i) ShowProgress(fe, 0, 0);
        // 9 calls leave 7 dots, 10 leave 8 and 5001 leave 7. This holds because ShowEntryStart
        // sets the count back to 0 in each round.
        std::size_t dots = calls <= 8 ? static_cast<std::size_t>(calls) : (calls % 2 == 0 ? 8u : 7u);
        EXPECT_EQ(Rendered(console.Output), "Extracting  BIG.BIN  " + std::string(dots, '.')) << calls << " calls";
    }
}

TEST_F(HooksTest, TheDotCountWrapsAndTheLabelResetsIt) {
    // One more call wraps the 16-bit count from 65535 to 0, and it draws a dot instead of wiping
    // one.
    fe.DotCount = 65535;
    ShowProgress(fe, 0, 0);
    EXPECT_EQ(console.Output, ".");
    EXPECT_EQ(fe.DotCount, 0);
}

struct ResultCase {
    uint16_t Status;
    const char* Text;
    bool GoOn;
};

class EntryResults : public HooksTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(EntryResults, WriteTheTextAndEndTheLine) {
    const ResultCase& c = GetParam();
    EXPECT_EQ(ShowEntryResult(fe, header, PathString("A"), c.Status), c.GoOn);
    EXPECT_EQ(console.Output, std::string(c.Text) + "\n");
    EXPECT_EQ(console.KeysRead, 0);
}

// Status 10000 and the rows that return false all write just the line end, so only the returned
// value tells them apart.
INSTANTIATE_TEST_SUITE_P(
    Statuses, EntryResults,
    ::testing::Values(ResultCase{0, "", true}, ResultCase{19960, "Unknown compression method", true},
                      ResultCase{9960, "Unknown compression method", true},
                      ResultCase{19961, "Cannot extract encrypted file", true},
                      ResultCase{19963, "Cannot create file", true}, ResultCase{3, "", false},
                      ResultCase{8, "", false}, ResultCase{100, "", false}, ResultCase{101, "", false},
                      ResultCase{2926, "", false}, ResultCase{9964, "", false}, ResultCase{19906, "", false},
                      ResultCase{10000, "", true}));

TEST_F(HooksTest, BadCrcWaitsForEnterAndIgnoresOtherKeys) {
    console.Keys = {'y', 'Y', 27, ' ', 0x4800, 13, 'n'};
    EXPECT_TRUE(ShowEntryResult(fe, header, PathString("A"), ecBadCrc + EntryClass));
    EXPECT_EQ(console.Output, " Corrupted file - Enter to continue\n");
    // Enter, 13, is the sixth key; the five before it are read and dropped without an echo.
    EXPECT_EQ(console.KeysRead, 6);
    ASSERT_EQ(console.Keys.size(), 1u) << "the key after Enter is left for later";
    EXPECT_EQ(console.Keys.front(), 'n');
}

TEST_F(HooksTest, AMembersWholeLineInExtractMode) {
    console.ExistingFiles = {"README.TXT"};
    console.TypeKeys("y\r");
    PathString name("readme.txt");
    // The same name goes on to the other hooks, because AskOverwrite may have changed it.
    ASSERT_TRUE(AskOverwrite(fe, header, name));
    ShowEntryStart(fe, 0, name);
    ShowProgress(fe, 4096, 5000);
    ShowProgress(fe, 5000, 5000);
    EXPECT_TRUE(ShowEntryResult(fe, header, name, ecBadCrc + EntryClass));
    EXPECT_EQ(console.Output,
              "Overwrite   README.TXT (Y/N/R)? Y\n"
              "Extracting  README.TXT  .. Corrupted file - Enter to continue\n");
}

// ---- Archive text on a UTF-8 host and on a terminal ----

constexpr ConsoleOutput kUtf8Pipe{HostCharset::Utf8, false};
// The second field tells whether the output is a terminal, which would act on control sequences; a
// pipe gets them unfiltered.
constexpr ConsoleOutput kUtf8Terminal{HostCharset::Utf8, true};
constexpr ConsoleOutput kBytesTerminal{HostCharset::Bytes, true};

TEST_F(HooksTest, TheArchiveCommentIsConvertedOnAUtf8HostAndFilteredOnATerminal) {
    const std::string comment = "\xC9\xCD\xBB \x1B[1;31mRED\x1B]0;title\x07\r\n";
    const auto show = [&](ConsoleOutput output) {
        console.Output.clear();
        fe.Output = output;
        ShowArchive(fe, PathString("ARC-\xC3\xA4.ZIP"), reinterpret_cast<const uint8_t*>(comment.data()),
                    static_cast<uint16_t>(comment.size()));
        return console.Output;
    };
    // The archive name is a host name: as typed, in every case.
    EXPECT_EQ(show(kUtf8Pipe),
              "Searching   ARC-\xC3\xA4.ZIP  \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \x1B[1;31mRED\x1B]0;title\x07\r\n\r\n\n");
    EXPECT_EQ(show(kUtf8Terminal),
              "Searching   ARC-\xC3\xA4.ZIP  \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \x1B[1;31mRED\r\n\x1B[0m\r\n\n");
    // On both terminals the color sequence passes, while the title sequence is dropped as a whole,
    // up to its end byte 07. ESC[0m after the comment keeps its color from spreading to later
    // output. The byte host leaves the box characters C9 CD BB as they are.
    EXPECT_EQ(show(kBytesTerminal), "Searching   ARC-\xC3\xA4.ZIP  \xC9\xCD\xBB \x1B[1;31mRED\r\n\x1B[0m\r\n\n");
}

TEST_F(HooksTest, OnAUtf8HostTheQuestionShowsAndLooksUpTheNameInUtf8AfterATargetPathAsTyped) {
    fe.Output = kUtf8Pipe;
    // The name passed to Ask joins two encodings: the part equal to TargetPath is host text in
    // UTF-8, the rest is the member's name in code page 437. Only the rest may be converted, or
    // the ä of the path would be garbled.
    fe.TargetPath = PathString("ZIEL-\xC3\xA4\\");
    // Holds the converted name, so the question appears only if the lookup is made in UTF-8.
    console.ExistingFiles = {"ZIEL-\xC3\xA4\\CAF\xC3\x89.TXT"};
    console.TypeKeys("y");
    EXPECT_TRUE(Ask("ZIEL-\xC3\xA4\\caf\x90.txt"));
    EXPECT_EQ(console.Output, "Overwrite   ZIEL-\xC3\xA4\\CAF\xC3\x89.TXT (Y/N/R)? Y\n");
    EXPECT_EQ(asked.Str(), "ZIEL-\xC3\xA4\\CAF\x90.TXT") << "the engine keeps the name in code page 437";
    console.Output.clear();
    ShowEntryStart(fe, 0, asked);
    EXPECT_EQ(console.Output, "Extracting  ZIEL-\xC3\xA4\\CAF\xC3\x89.TXT  ");
}

TEST_F(HooksTest, OnAUtf8HostARenameReplyIsConvertedForACodePageName) {
    fe.Output = kUtf8Pipe;
    console.ExistingFiles = {"DIR\\A.TXT"};
    console.TypeKeys("r");
    // The euro sign is not in code page 437: that reply is no name and only "R " comes again.
    console.Lines = {"\xE2\x82\xAC.txt", "neu\xC3\x89.txt"};
    EXPECT_TRUE(Ask("dir\\a.txt"));
    EXPECT_EQ(console.Output, "Overwrite   DIR\\A.TXT (Y/N/R)? R \xE2\x82\xAC.txt\nR neu\xC3\x89.txt\n");
    // The reply's É, C3 89 in UTF-8, is stored as the single byte 90 like the rest of a code page
    // name, and converted back for display.
    EXPECT_EQ(asked.Str(), "DIR\\NEU\x90.TXT");
    console.Output.clear();
    ShowEntryStart(fe, 0, asked);
    EXPECT_EQ(console.Output, "Extracting  DIR\\NEU\xC3\x89.TXT  ");
}

TEST_F(HooksTest, OnAUtf8HostARenameReplyStaysUtf8ForAUtf8Name) {
    fe.Output = kUtf8Pipe;
    // Flag bit 11 marks a ZIP member's name as UTF-8. The euro sign, refused in a reply for a code
    // page name, is then accepted.
    header.Flags = 0x0800;
    console.ExistingFiles = {"\xE2\x82\xAC.TXT"};
    console.TypeKeys("r");
    console.Lines = {"\xE2\x82\xAC_neu.txt"};
    EXPECT_TRUE(Ask("\xE2\x82\xAC.txt"));
    EXPECT_EQ(asked.Str(), "\xE2\x82\xAC_NEU.TXT");
    // A reply cut to the path's 79 bytes keeps whole characters.
    console.Output.clear();
    console.ExistingFiles = {"D\\A.TXT"};
    console.TypeKeys("r");
    std::string reply;
    for (int i = 0; i < 40; ++i) reply += "\xC3\xA4";  // 40 characters, 80 bytes
    console.Lines = {reply};
    EXPECT_TRUE(Ask("d\\a.txt"));
    EXPECT_EQ(asked.Length(), 78u) << "D, the backslash and 38 whole characters";
    EXPECT_EQ(asked.Str(), "D\\" + reply.substr(0, 76));
}

TEST_F(HooksTest, OnATerminalAMembersNameShowsNoControlByte) {
    fe.TargetPath = PathString("OUT\\");
    const PathString name("OUT\\A\x1B]0;X\x07\r\x90.TXT");
    const auto line = [&](ConsoleOutput output) {
        console.Output.clear();
        fe.Output = output;
        fe.DisplayName = DisplayText(name.View());
        ShowEntryStart(fe, 0, name);
        return console.Output;
    };
    // The control bytes 1B, 07 and 0D appear as the pictures code page 437 has for them: an arrow,
    // a bullet and a note.
    EXPECT_EQ(line(kUtf8Terminal), "Extracting  OUT\\A\xE2\x86\x90]0;X\xE2\x80\xA2\xE2\x99\xAA\xC3\x89.TXT  ");
    // Each of the four bytes becomes one question mark, 90 included, since it is a control code in
    // the C1 range.
    EXPECT_EQ(line(kBytesTerminal), "Extracting  OUT\\A?]0;X???.TXT  ");
    EXPECT_EQ(line(ConsoleOutput{}), "Extracting  " + name.Str() + "  ") << "a pipe gets every byte";
}

TEST(UpperCaseInPlaceTest, ChangesOnlyAsciiLetters) {
    // E4 is a letter in some character sets but not in ASCII, so it must stay as it is.
    PathString text("abc-XYZ_09\xe4z");
    UpperCaseInPlace(text);
    EXPECT_EQ(text.Str(), "ABC-XYZ_09\xe4Z");
    DisplayText empty;
    UpperCaseInPlace(empty);
    EXPECT_TRUE(empty.Empty());
}

}  // namespace
}  // namespace drelvan
