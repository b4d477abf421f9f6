// Archive text on today's hosts, as a user meets it: names and comments in code page
// 437 (and names in UTF-8 with flag bit 11) listed, selected, extracted and renamed in
// a UTF-8 locale and in the C locale, and what a terminal gets from them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "fixtures/archive_builder.h"

namespace drelvan::testing {
namespace {

// Code page 437 bytes and the UTF-8 of their characters.
const std::string kCafe437 = "CAF\x90.TXT";           // CAFÉ.TXT
// One byte of code page 437 becomes two here (0x90 to C3 89) and three for each box character
// below, so a test that mixes up the two forms fails on length as well as on content.
const std::string kCafeUtf8 = "CAF\xC3\x89.TXT";
const std::string kBox437 = "DOK\x9A/BOX\xC9\xCD\xBB.TXT";  // DOKÜ/BOX╔═╗.TXT
const std::string kBoxUtf8 = "DOK\xC3\x9C/BOX\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97.TXT";
// Flag-bit-11 names, UTF-8 already.
const std::string kEuro = "\xE2\x82\xAC_for.txt";      // €_for.txt
const std::string kNote = "caf\xC3\xA9/note.txt";      // café/note.txt
// An archive comment of box drawing with a colour.
const std::string kComment437 = "\xC9\xCD\xCD\xBB art \x1B[1;33mYEL\x1B[0m\r\n";
// Only the box characters differ from the code page form. The escape sequences and the line end
// are the same bytes in both.
const std::string kCommentUtf8 = "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x90\xE2\x95\x97 art \x1B[1;33mYEL\x1B[0m\r\n";

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave only the helper and the test would go on. The do/while makes it a single
// statement that takes a semicolon.
#define SKIP_WITHOUT_UTF8_LOCALE()                                                                        \
    do {                                                                                                  \
        if (!LocaleAvailable(kUtf8Locale)) GTEST_SKIP() << "the host has no " << kUtf8Locale << " locale"; \
    } while (0)

// In a loop over cases this leaves the whole test, not just the current case.
#define SKIP_WITHOUT_TERMINAL(run)                                                         \
    do {                                                                                   \
        if (!(run).TerminalAvailable()) GTEST_SKIP() << "no pseudo-terminal on this host"; \
    } while (0)

Member Flagged(const std::string& name, const std::string& text) {
    Member m = StoredMember(name, Bytes(text));
    // 0x0800 is bit 11, which declares the name to be UTF-8. Without it the bytes of the name are
    // taken as code page 437.
    m.Flags = 0x0800;
    return m;
}

// Two names in each encoding. The contents are 4, 3, 4 and 4 bytes long, and those sizes appear in
// the expected listings, so a changed text here changes them too.
std::vector<uint8_t> TextArchive() {
    return ArchiveBuilder()
        .AddStored(kCafe437, "cafe")
        .AddStored(kBox437, "box")
        .Add(Flagged(kEuro, "euro"))
        .Add(Flagged(kNote, "note"))
        .ArchiveComment(kComment437)
        .Build();
}

// Runs the program with the given locale, which decides how names, comments and replies are
// converted. The input defaults to empty, so a question that a test does not expect finds no
// answer.
RunResult RunIn(const std::string& locale, const TempDir& dir, std::vector<std::string> args,
                std::string input = "") {
    RunOptions options;
    options.Directory = dir.Path();
    options.Args = std::move(args);
    options.Input = std::move(input);
    options.Locale = locale;
    return RunProgram(options);
}

// Returns a string so that a failed comparison prints readable text instead of byte values.
std::string Contents(const std::string& path) {
    std::vector<uint8_t> b = ReadFileBytes(path);
    return std::string(b.begin(), b.end());
}

// The date and time columns for members whose stamp is left at the builder's default. The size
// comes before it, right-aligned in eight columns.
const std::string kLinePrefix = "   1-01-00  12:00p  ";

// ---- Pipes and files ---------------------------------------------------------------

TEST(HostTextE2e, AListingShowsCodePageTextInUtf8OnAUtf8HostAndEveryByteInTheCLocale) {
    SKIP_WITHOUT_UTF8_LOCALE();
    TempDir dir;
    dir.Write("T.ZIP", TextArchive());

    RunResult utf8 = RunIn(kUtf8Locale, dir, {"t", "/v"});
    EXPECT_CLEAN_EXIT(utf8);
    // A listing shows names as stored apart from the encoding: lower case and forward slashes
    // stay, whereas the extraction lines in the next test have upper case and backslashes.
    EXPECT_EQ(AfterBanner(utf8), "Searching   T.ZIP  " + kCommentUtf8 + "\r\n\n"
                                 "       4" + kLinePrefix + kCafeUtf8 + "\n"
                                 "       3" + kLinePrefix + kBoxUtf8 + "\n"
                                 "       4" + kLinePrefix + kEuro + "\n"
                                 "       4" + kLinePrefix + kNote + "\n");

    RunResult c = RunIn("C", dir, {"t", "/v"});
    EXPECT_CLEAN_EXIT(c);
    // The flagged names look the same as in the UTF-8 run because they are never converted to the
    // locale; only code page text changes with it.
    EXPECT_EQ(AfterBanner(c), "Searching   T.ZIP  " + kComment437 + "\r\n\n"
                              "       4" + kLinePrefix + kCafe437 + "\n"
                              "       3" + kLinePrefix + kBox437 + "\n"
                              "       4" + kLinePrefix + kEuro + "\n"
                              "       4" + kLinePrefix + kNote + "\n");
}

TEST(HostTextE2e, ExtractedNamesAreUtf8OnAUtf8HostAndTheStoredBytesInTheCLocale) {
    SKIP_WITHOUT_UTF8_LOCALE();
    // Each locale gets its own directory. The flagged names come out identical in both runs, so in
    // a shared one the second run would stop at overwrite questions.
    TempDir utf8Dir;
    utf8Dir.Write("T.ZIP", TextArchive());
    RunResult utf8 = RunIn(kUtf8Locale, utf8Dir, {"t"});
    EXPECT_CLEAN_EXIT(utf8);
    EXPECT_EQ(AfterBanner(utf8), "Searching   T.ZIP  " + kCommentUtf8 + "\r\n\n"
                                 "Extracting  " + kCafeUtf8 + "  .\n"
                                 "Extracting  DOK\xC3\x9C\\BOX\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97.TXT  .\n"
                                 "Extracting  \xE2\x82\xAC_FOR.TXT  .\n"
                                 "Extracting  CAF\xC3\xA9\\NOTE.TXT  .\n");
    // Only `a` to `z` are upper-cased: the é of a UTF-8 name stays.
    EXPECT_EQ(TreeOf(utf8Dir.Path()),
              (std::vector<std::string>{"CAF\xC3\x89.TXT", "CAF\xC3\xA9/", "CAF\xC3\xA9/NOTE.TXT", "DOK\xC3\x9C/",
                                        "DOK\xC3\x9C/BOX\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97.TXT", "T.ZIP",
                                        "\xE2\x82\xAC_FOR.TXT"}));
    EXPECT_EQ(Contents(utf8Dir.File(kCafeUtf8)), "cafe");
    EXPECT_EQ(Contents(utf8Dir.File(kBoxUtf8)), "box");

    TempDir cDir;
    cDir.Write("T.ZIP", TextArchive());
    RunResult c = RunIn("C", cDir, {"t"});
    EXPECT_CLEAN_EXIT(c);
    EXPECT_EQ(AfterBanner(c), "Searching   T.ZIP  " + kComment437 + "\r\n\n"
                              "Extracting  " + kCafe437 + "  .\n"
                              "Extracting  DOK\x9A\\BOX\xC9\xCD\xBB.TXT  .\n"
                              "Extracting  \xE2\x82\xAC_FOR.TXT  .\n"
                              "Extracting  CAF\xC3\xA9\\NOTE.TXT  .\n");
    // The tree is in byte order: 0x90 sorts before 0xC3, and the euro name, starting with 0xE2,
    // comes last. In the UTF-8 run the first two entries differ only at 89 against A9.
    EXPECT_EQ(TreeOf(cDir.Path()),
              (std::vector<std::string>{"CAF\x90.TXT", "CAF\xC3\xA9/", "CAF\xC3\xA9/NOTE.TXT", "DOK\x9A/",
                                        "DOK\x9A/BOX\xC9\xCD\xBB.TXT", "T.ZIP", "\xE2\x82\xAC_FOR.TXT"}));
}

TEST(HostTextE2e, SpecificationsTypedInUtf8SelectCodePageAndUtf8Names) {
    SKIP_WITHOUT_UTF8_LOCALE();
    TempDir dir;
    // Four characters but eight bytes, which is what separates counting characters from counting
    // bytes in the 8.3 cases below.
    const std::string a4 = "\xC3\x84\xC3\x84\xC3\x84\xC3\x84";  // ÄÄÄÄ
    dir.Write("T.ZIP", ArchiveBuilder()
                           .AddStored(kCafe437, "cafe")
                           .AddStored(kBox437, "box")
                           .Add(Flagged(kEuro, "euro"))
                           .Add(Flagged(kNote, "note"))
                           .Add(Flagged(a4 + a4 + "\xC3\x84.TXT", "nine"))  // nine Ä
                           .Build());
    struct Case {
        std::string Locale;
        std::vector<std::string> Specs;
        std::vector<std::string> Selected;  // the names on the member lines, in order
    };
    // The long name has nine Ä, 18 bytes. Cut to eight characters it equals a specification of
    // eight Ä, but not one of four. Cut to eight bytes it is exactly four Ä, so in the C locale
    // the short specification matches. There the UTF-8 spelling of CAFÉ finds nothing, since C3 89
    // is compared with the stored 0x90, while one question mark stands for that single byte. A
    // specification without a directory or extension, as with the box characters, still finds a
    // member that has both.
    const std::vector<Case> cases = {
        {kUtf8Locale, {kCafeUtf8}, {kCafeUtf8}},
        {kUtf8Locale, {"caf\xC3\x89.txt"}, {kCafeUtf8}},
        {kUtf8Locale, {"\xE2\x82\xAC*"}, {"\xE2\x82\xAC_FOR.TXT"}},             // a character code page 437 lacks
        {kUtf8Locale, {"\xE2\x82\xAC*.XYZ", "*.*"}, // the first matches nothing, the second all
         {kCafeUtf8, "DOK\xC3\x9C\\BOX\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97.TXT", "\xE2\x82\xAC_FOR.TXT",
          "CAF\xC3\xA9\\NOTE.TXT", a4 + a4 + "\xC3\x84.TXT"}},
        {kUtf8Locale, {"DOK\xC3\x9C\\*.*"}, {"DOK\xC3\x9C\\BOX\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97.TXT"}},
        {kUtf8Locale, {"CAF\xC3\xA9\\*.*"}, {"CAF\xC3\xA9\\NOTE.TXT"}},
        {kUtf8Locale, {"???\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"}, {"DOK\xC3\x9C\\BOX\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97.TXT"}},
        // The 8.3 cuts count characters on a UTF-8 host and bytes elsewhere.
        {kUtf8Locale, {a4 + a4 + ".TXT"}, {a4 + a4 + "\xC3\x84.TXT"}},
        {kUtf8Locale, {a4 + ".TXT"}, {}},
        {"C", {a4 + ".TXT"}, {a4 + a4 + "\xC3\x84.TXT"}},
        {"C", {kCafeUtf8}, {}},
        {"C", {"CAF?.TXT"}, {kCafe437}},
    };
    for (const Case& c : cases) {
        // Testing writes no files, so all cases can share one directory and no question comes up
        // between them.
        std::vector<std::string> args = {"t", "/t"};
        args.insert(args.end(), c.Specs.begin(), c.Specs.end());
        RunResult r = RunIn(c.Locale, dir, args);
        EXPECT_CLEAN_EXIT(r);
        std::string expected = "Searching   T.ZIP  \r\n\n";
        // The names are expected in archive order, whatever the order of the specifications, and a
        // member that several of them match is expected once.
        for (const std::string& name : c.Selected) expected += "Testing     " + name + "  .\n";
        if (c.Selected.empty()) expected += "No matching files\n";
        EXPECT_EQ(AfterBanner(r), expected) << c.Locale << " " << c.Specs[0];
    }
}

TEST(HostTextE2e, ARenameReplyTypedInUtf8NamesTheFileAndACharacterTheCodePageLacksIsAskedAgain) {
    SKIP_WITHOUT_UTF8_LOCALE();
    TempDir dir;
    dir.Write("T.ZIP", ArchiveBuilder().AddStored(kCafe437, "new cafe").Add(Flagged(kEuro, "new euro")).Build());
    // The existing file has the UTF-8 name while the member's is in code page 437, so the question
    // comes up only if the name is converted before the program looks for the file.
    dir.Write(kCafeUtf8, "old cafe");
    dir.Write("\xE2\x82\xAC_FOR.TXT", "old euro");
    // Code page name: the euro sign is refused ("R " again); t\xC3\xA9e.txt is taken.
    // UTF-8 name: the euro sign is fine.
    RunResult r = RunIn(kUtf8Locale, dir, {"t"}, "r\xE2\x82\xAC.txt\nt\xC3\xA9" "e.txt\nr\xE2\x82\xAC\xE2\x82\xAC.txt\n");
    EXPECT_CLEAN_EXIT(r);
    // How the input is used up: r picks the rename, the first reply is refused and only "R " is
    // printed again, then the second reply names the file. The next r and reply belong to the
    // second member. The é stays in lower case because only a to z are raised. The literals are
    // split after \xA9 because the e that follows is a hex digit and would be read as part of the
    // escape.
    EXPECT_EQ(AfterBanner(r), "Searching   T.ZIP  \r\n\n"
                              "Overwrite   " + kCafeUtf8 + " (Y/N/R)? R \xE2\x82\xAC.txt\n"
                              "R t\xC3\xA9" "e.txt\n"
                              "Extracting  T\xC3\xA9" "E.TXT  .\n"
                              "Overwrite   \xE2\x82\xAC_FOR.TXT (Y/N/R)? R \xE2\x82\xAC\xE2\x82\xAC.txt\n"
                              "Extracting  \xE2\x82\xAC\xE2\x82\xAC.TXT  .\n");
    EXPECT_EQ(Contents(dir.File("T\xC3\xA9" "E.TXT")), "new cafe");
    EXPECT_EQ(Contents(dir.File("\xE2\x82\xAC\xE2\x82\xAC.TXT")), "new euro");
    // Renaming leaves both old files as they were.
    EXPECT_EQ(Contents(dir.File(kCafeUtf8)), "old cafe");
    EXPECT_EQ(Contents(dir.File("\xE2\x82\xAC_FOR.TXT")), "old euro");
}

TEST(HostTextE2e, TheRenameReplyKeepsEightyCharactersOnAUtf8HostAndEightyBytesElsewhere) {
    SKIP_WITHOUT_UTF8_LOCALE();
    std::string a85;
    // Five characters more than the reply may hold, and two bytes each, so a limit in characters
    // and one in bytes cut at different places.
    for (int i = 0; i < 85; ++i) a85 += "\xC3\xA4";  // 85 ä, 170 bytes
    struct Case {
        std::string Locale;
        std::string Echo;     // the part of the reply that is kept and echoed
        std::string Created;  // the file it names, cut to a path
    };
    // In bytes of the typed text: 160 are 80 ä and 158 are 79, while 80 bytes are only 40 ä and 79
    // are 39 ä plus a lone first byte.
    const std::vector<Case> cases = {
        // 80 characters kept, 80 bytes of code page 437 (0x84), cut to 79: 79 ä in UTF-8.
        {kUtf8Locale, a85.substr(0, 160), a85.substr(0, 158)},
        // 80 bytes kept, cut to 79 bytes: the last ä loses its second byte.
        {"C", a85.substr(0, 80), a85.substr(0, 79)},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.Write("T.ZIP", ArchiveBuilder().AddStored("A.TXT", "new").Build());
        dir.Write("A.TXT", "old");
        RunResult r = RunIn(c.Locale, dir, {"t"}, "r" + a85 + "\n");
        EXPECT_CLEAN_EXIT(r);
        // The line feed directly after the kept part shows that the surplus characters are not
        // echoed.
        EXPECT_NE(r.Output.find("(Y/N/R)? R " + c.Echo + "\n"), std::string::npos) << c.Locale << "\n" << r.Output;
        // Finding the new content under exactly this name checks the second cut, from the reply to
        // the path.
        EXPECT_EQ(Contents(dir.File(c.Created)), "new") << c.Locale;
        EXPECT_EQ(Contents(dir.File("A.TXT")), "old") << c.Locale;
    }
}

// Needs only the C locale, so it also runs on hosts without the UTF-8 one. The reply with the euro
// sign, refused above for a code page name, is accepted here because its bytes are used as they
// are.
TEST(HostTextE2e, InTheCLocaleTheQuestionAndTheRenameWorkOnTheStoredBytes) {
    TempDir dir;
    dir.Write("T.ZIP", ArchiveBuilder().AddStored(kCafe437, "new cafe").Build());
    dir.Write(kCafe437, "old cafe");
    // A file under the UTF-8 form of the same name. It must be neither asked about nor changed,
    // which shows that the stored name was not converted.
    dir.Write(kCafeUtf8, "unrelated");
    RunResult r = RunIn("C", dir, {"t"}, "r\xE2\x82\xAC.txt\n");
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(AfterBanner(r), "Searching   T.ZIP  \r\n\n"
                              "Overwrite   " + kCafe437 + " (Y/N/R)? R \xE2\x82\xAC.txt\n"
                              "Extracting  \xE2\x82\xAC.TXT  .\n");
    EXPECT_EQ(Contents(dir.File("\xE2\x82\xAC.TXT")), "new cafe");
    EXPECT_EQ(Contents(dir.File(kCafe437)), "old cafe");
    EXPECT_EQ(Contents(dir.File(kCafeUtf8)), "unrelated");
}

TEST(HostTextE2e, AUtf8TargetPathIsCreatedAndShownAsTypedInEveryLocale) {
    SKIP_WITHOUT_UTF8_LOCALE();
    for (const std::string& locale : {std::string(kUtf8Locale), std::string("C")}) {
        TempDir dir;
        dir.Write("T.ZIP", ArchiveBuilder().AddStored(kCafe437, "cafe").Add(Flagged(kEuro, "euro")).Build());
        // The target comes from the command line and is already in the host's encoding, so it must
        // not be converted like a name from the archive. Its a to z are raised, the ä stays.
        RunResult r = RunIn(locale, dir, {"t", "/pzielordner-\xC3\xA4"});
        EXPECT_CLEAN_EXIT(r);
        // Only the code page member depends on the locale; the target and the flagged name are the
        // same in both.
        const std::string cafe = locale == "C" ? kCafe437 : kCafeUtf8;
        EXPECT_EQ(AfterBanner(r), "Searching   T.ZIP  \r\n\n"
                                  "Extracting  ZIELORDNER-\xC3\xA4\\" + cafe + "  .\n"
                                  "Extracting  ZIELORDNER-\xC3\xA4\\\xE2\x82\xAC_FOR.TXT  .\n")
            << locale;
        EXPECT_EQ(TreeOf(dir.Path()), (std::vector<std::string>{"T.ZIP", "ZIELORDNER-\xC3\xA4/",
                                                                "ZIELORDNER-\xC3\xA4/" + cafe,
                                                                "ZIELORDNER-\xC3\xA4/\xE2\x82\xAC_FOR.TXT"}))
            << locale;
        // A second run finds the directory and the files again: the overwrite question comes.
        RunResult again = RunIn(locale, dir, {"t", "/pZIELORDNER-\xC3\xA4", "*.TXT"}, "nn");
        // The target is now typed in upper case, as the first run created it. Each n answers one
        // question, but only the first is compared.
        EXPECT_NE(again.Output.find("Overwrite   ZIELORDNER-\xC3\xA4\\" + cafe + " (Y/N/R)? N\n"), std::string::npos)
            << locale << "\n" << again.Output;
    }
}

TEST(HostTextE2e, AnArchiveWhoseNameIsUtf8IsOpenedAndShownAsTyped) {
    SKIP_WITHOUT_UTF8_LOCALE();
    TempDir dir;
    dir.Write("\xC3\x84RGER.ZIP", ArchiveBuilder().AddStored("A.TXT", "a").Build());
    for (const std::string& locale : {std::string(kUtf8Locale), std::string("C")}) {
        // The name is typed without an extension and in lower case, yet ÄRGER.ZIP is found and
        // shown. The Ä is typed as it stands on disk because only a to z are raised.
        RunResult r = RunIn(locale, dir, {"\xC3\x84rger", "/t"});
        EXPECT_CLEAN_EXIT(r);
        EXPECT_EQ(AfterBanner(r), "Searching   \xC3\x84RGER.ZIP  \r\n\nTesting     A.TXT  .\n") << locale;
    }
}

// ---- A terminal ---------------------------------------------------------------------

// A comment that tries every kind of control string beside its colours.
const std::string kHostileComment =
    "\xC9\xCD\xBB \x1B[1;31mRED\x1B[0m \x1B[2;5H\x1B[K"  // colour and cursor: kept
    "<\x1B]0;PWNED-TITLE\x07>"                         // OSC window title
    "<\x1B]52;c;Q0xJUEJPQVJE\x07>"                     // OSC 52 clipboard write
    "<\x1BP+q544e\x1B\\>"                              // DCS request
    "<\x1B_APC-PAYLOAD\x1B\\>"                         // APC
    "<\x1B^PM-PAYLOAD\x1B\\>"                          // PM
    "<\x1BXSOS-PAYLOAD\x1B\\>"                         // SOS
    "<\x1B[6n>"                                        // device status report
    "<\x1B[?1049h>"                                    // mode change
    "<\x1B" "c>"                                       // full reset
    "<\x1B\r\n>END\x1B";                               // lone ESCs

// Looks for the payloads as well as the sequences that introduce them. Removing only the escape
// character would stop the terminal from acting on a string but would still print its text.
void ExpectNoControlString(const std::string& screen, const std::string& label) {
    for (const std::string& leaked : {std::string("PWNED"), std::string("Q0xJUEJPQVJE"), std::string("544e"),
                                      std::string("APC-PAYLOAD"), std::string("PM-PAYLOAD"), std::string("SOS-PAYLOAD"),
                                      std::string("\x1B]"), std::string("\x1BP"), std::string("\x1B_"),
                                      std::string("\x1B^"), std::string("\x1BX"), std::string("\x1B[6n"),
                                      std::string("\x1B[?"), std::string("\x1B" "c"), std::string("\x1B\r")}) {
        // The comparison yields 0 or 1, so substr drops a leading escape character; the failure
        // message then does not send the very sequence it reports to the reader's terminal.
        EXPECT_EQ(screen.find(leaked), std::string::npos) << label << ": ESC" << leaked.substr(leaked[0] == '\x1B');
    }
}

TEST(HostTextE2e, OnATerminalACommentKeepsItsColoursAndLosesEveryOtherControlString) {
    struct Case {
        std::string Locale;
        std::string Box;  // how ╔═╗ reaches the terminal
    };
    // The C locale is tested everywhere and the UTF-8 case is added where the host has it, so a
    // missing locale does not skip the whole test.
    std::vector<Case> cases = {{"C", "\xC9\xCD\xBB"}};
    if (LocaleAvailable(kUtf8Locale)) cases.push_back({kUtf8Locale, "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"});
    for (const Case& c : cases) {
        TempDir dir;
        dir.Write("T.ZIP", ArchiveBuilder().AddStored("A.TXT", "a").ArchiveComment(kHostileComment).Build());
        PtyRun run(dir.Path(), {"t", "/v"}, c.Locale);
        SKIP_WITHOUT_TERMINAL(run);
        RunResult r = run.Finish();
        EXPECT_EQ(r.ExitCode, 0) << Describe(r);
        // In the expected text the nine empty pairs of angle brackets are the places of the nine
        // removed sequences. The tenth bracket opens around a lone escape character, so there only
        // the line end remains. Colours, cursor movement and clearing to the end of the line pass
        // through. The lone escape at the very end is dropped too, so END is followed directly by
        // the colour reset.
        const std::string& screen = r.Output;
        // The terminal turns each line feed into CR LF, so the comment's CR LF arrives as CR CR LF.
        EXPECT_NE(screen.find("Searching   T.ZIP  " + c.Box + " \x1B[1;31mRED\x1B[0m \x1B[2;5H\x1B[K<><><><><><><><><><\r\r\n>END"),
                  std::string::npos)
            << c.Locale << "\n" << screen;
        // The colours are reset after the comment, before the line ends.
        EXPECT_NE(screen.find("END\x1B[0m\r"), std::string::npos) << c.Locale << "\n" << screen;
        ExpectNoControlString(screen, c.Locale);
        EXPECT_NE(screen.find("A.TXT"), std::string::npos);
    }
}

// The counterpart of the terminal test: nothing is filtered when the output is a pipe, so
// redirected text keeps its control strings.
TEST(HostTextE2e, WrittenToAPipeACommentKeepsEveryByte) {
    TempDir dir;
    dir.Write("T.ZIP", ArchiveBuilder().AddStored("A.TXT", "a").ArchiveComment(kHostileComment).Build());
    RunResult c = RunIn("C", dir, {"t", "/v"});
    EXPECT_NE(c.Output.find("Searching   T.ZIP  " + kHostileComment + "\r\n"), std::string::npos);
    // The skip comes after the C locale check, which therefore runs on every host.
    if (!LocaleAvailable(kUtf8Locale)) GTEST_SKIP() << "the host has no " << kUtf8Locale << " locale";
    RunResult utf8 = RunIn(kUtf8Locale, dir, {"t", "/v"});
    std::string converted = kHostileComment;
    // Only the first three bytes, the box characters, change: they become nine. All the rest is
    // ASCII, control characters included, and must arrive as it is.
    converted.replace(0, 3, "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97");
    EXPECT_NE(utf8.Output.find("Searching   T.ZIP  " + converted + "\r\n"), std::string::npos) << utf8.Output;
}

TEST(HostTextE2e, OnATerminalNamesShowTheirControlBytesAsGraphicsOrQuestionMarks) {
    // The code page name holds an escape, a bell, a backspace and a carriage return, then 0x90,
    // which is É in code page 437 but a control byte when sent raw.
    const std::string evil437 = "EVIL\x1B]0;OWNED\x07\x1B[2J\x08\x0D\x90.TXT";
    // The literal is split after \x9B because the 6 that follows would be read as part of the hex
    // escape.
    const std::string evilUtf8 = "\xE2\x82\xAC\x1B[31m\xC2\x9B" "6n.txt";  // € ESC [ 3 1 m, U+009B 6 n
    struct Case {
        std::string Locale;
        std::string Evil437, EvilUtf8;  // how the two names reach the terminal
    };
    // In the C locale the output is judged byte by byte: bytes from 0x80 to 0x9F become question
    // marks like the ASCII controls. That hits the middle byte of the euro sign, E2 82 AC, and
    // leaves the other two. The escaped question marks are ordinary ones, written so that no two
    // stand side by side and start a trigraph.
    std::vector<Case> cases = {{"C", "EVIL?]0;OWNED?\?[2J?\?\?.TXT", "\xE2?\xAC?[31m\xC2?6n.txt"}};
    if (LocaleAvailable(kUtf8Locale)) {
        // Here the ASCII controls appear as their code page 437 graphics: escape as ←, bell as •,
        // backspace as ◘ and carriage return as ♪. The euro sign and É survive as whole
        // characters, and U+009B, which has no such graphic, becomes a question mark.
        cases.push_back({kUtf8Locale,
                         "EVIL\xE2\x86\x90]0;OWNED\xE2\x80\xA2\xE2\x86\x90[2J\xE2\x97\x98\xE2\x99\xAA\xC3\x89.TXT",
                         "\xE2\x82\xAC\xE2\x86\x90[31m?6n.txt"});
    }
    for (const Case& c : cases) {
        TempDir dir;
        dir.Write("T.ZIP", ArchiveBuilder().AddStored(evil437, "1").Add(Flagged(evilUtf8, "2")).Build());
        {
            PtyRun run(dir.Path(), {"t", "/v"}, c.Locale);
            SKIP_WITHOUT_TERMINAL(run);
            RunResult r = run.Finish();
            EXPECT_EQ(r.ExitCode, 0) << Describe(r);
            // The carriage return before the line feed is added by the terminal.
            EXPECT_NE(r.Output.find(kLinePrefix + c.Evil437 + "\r\n"), std::string::npos) << c.Locale << "\n" << r.Output;
            EXPECT_NE(r.Output.find(kLinePrefix + c.EvilUtf8 + "\r\n"), std::string::npos) << c.Locale << "\n" << r.Output;
            // The archive has no comment, hence no colours to keep or reset, so not a single
            // escape character may appear in the whole output.
            EXPECT_EQ(r.Output.find('\x1B'), std::string::npos) << c.Locale << "\n" << r.Output;
            EXPECT_EQ(r.Output.find('\x07'), std::string::npos) << c.Locale;
        }
        {
            // The member lines of a test run show the names the same way (upper-cased).
            PtyRun run(dir.Path(), {"t", "/t"}, c.Locale);
            SKIP_WITHOUT_TERMINAL(run);
            RunResult r = run.Finish();
            // The expected name is raised after its controls were replaced, which gives the same
            // result: only a to z change, so [31m becomes [31M and the replacement characters
            // stay. The code page name is in upper case already.
            std::string upper = c.EvilUtf8;
            for (char& ch : upper) {
                if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
            }
            EXPECT_NE(r.Output.find("Testing     " + c.Evil437 + "  ."), std::string::npos) << c.Locale << "\n" << r.Output;
            EXPECT_NE(r.Output.find("Testing     " + upper + "  ."), std::string::npos) << c.Locale << "\n" << r.Output;
            EXPECT_EQ(r.Output.find('\x1B'), std::string::npos) << c.Locale << "\n" << r.Output;
        }
    }
}

}  // namespace
}  // namespace drelvan::testing
