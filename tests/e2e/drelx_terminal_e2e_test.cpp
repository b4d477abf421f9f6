// drelx on a terminal: the questions about existing files and every reply, Ctrl-C at
// a question and in the middle of a file, the progress bar, and archive text that
// passes the terminal filter while -p data does not.

#include <unistd.h>

#include <csignal>

#include <chrono>
#include <thread>

#include "e2e/drelx_e2e_support.h"

namespace drelvan::testing {
namespace {

// Runs drelx on a pseudo-terminal and deals with it as a user would: wait for a prompt, send a
// reply or a signal, let the run finish, then check the screen text, the exit status and the files
// left behind. Waiting before each reply keeps both sides in step. An answered prompt stays in the
// screen text, so repeated prompts are told apart by counting them. Messages and data arrive
// together there, so checks on messages search Output, not Errors.
#define SKIP_WITHOUT_TERMINAL(run)                                                   \
    do {                                                                             \
        if (!(run).TerminalAvailable()) GTEST_SKIP() << "no pseudo-terminal here";   \
    } while (0)

std::size_t Occurrences(const std::string& screen, const std::string& text) {
    std::size_t count = 0;
    // Moves on by one character after each hit, so overlapping hits count too.
    for (std::size_t at = screen.find(text); at != std::string::npos; at = screen.find(text, at + 1)) ++count;
    return count;
}

// Reads the screen until text has appeared there `times` times (false after 20 s).
bool WaitForTimes(PtyRun& run, const std::string& text, std::size_t times) {
    // The steady clock is not affected by changes to the system time. The count is checked before
    // the deadline, so text that is already there returns true at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Occurrences(run.Screen(), text) < times) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Reads whatever comes within 20 ms; the text below never appears.
        run.WaitFor("\x01never on the screen\x01", 20);
    }
    return true;
}

std::vector<uint8_t> ThreeFiles() {
    ArchiveBuilder b;
    b.AddStored("A.TXT", "new a\n").AddStored("B.TXT", "new b\n").AddStored("C.TXT", "new c\n");
    return b.Build();
}

// Puts a file in the way of every member, so each one raises a question. Old and new texts have
// the same length; only the content tells which was kept.
void WriteOld(const TempDir& dir) {
    dir.Write("A.TXT", "old a\n");
    dir.Write("B.TXT", "old b\n");
    dir.Write("C.TXT", "old c\n");
}

struct ReplyCase {
    std::vector<std::string> Replies;  // one per question, in order
    std::string A, B, C;               // the files' contents after the run
};

TEST(DrelxTerminal, EveryReplyToTheQuestion) {
    // Case matters in a reply: "n" skips one file, "N" this one and all that follow. In the second
    // row "A" answers for B.TXT and C.TXT together. The last row has four replies for three files,
    // because "what" is not understood and A.TXT is asked about twice.
    const ReplyCase cases[] = {
        {{"y", "n", "y"}, "new a\n", "old b\n", "new c\n"},
        {{"n", "A"}, "old a\n", "new b\n", "new c\n"},      // All: no more questions
        {{"y", "N"}, "new a\n", "old b\n", "old c\n"},      // None: no more questions
        {{"what", "y", "n", "n"}, "new a\n", "old b\n", "old c\n"},  // asked again
    };
    for (const ReplyCase& c : cases) {
        TempDir dir;
        dir.Write("r.zip", ThreeFiles());
        WriteOld(dir);
        PtyRun run(dir.Path(), {"r.zip"}, kDefaultLocale, DrelxPath());
        // GTEST_SKIP returns from the function it stands in, so the macro has to be used in the
        // test body itself.
        SKIP_WITHOUT_TERMINAL(run);
        std::size_t asked = 0;
        for (const std::string& reply : c.Replies) {
            // One more question than answered so far.
            ASSERT_TRUE(WaitForTimes(run, "[r]ename: ", ++asked)) << run.Screen();
            run.Send(reply + "\n");
        }
        const RunResult r = run.Finish();
        EXPECT_EQ(r.ExitCode, 0) << Describe(r);  // skipping by reply is no warning
        EXPECT_EQ(TextOf(dir.File("A.TXT")), c.A) << c.Replies[0];
        EXPECT_EQ(TextOf(dir.File("B.TXT")), c.B) << c.Replies[0];
        EXPECT_EQ(TextOf(dir.File("C.TXT")), c.C) << c.Replies[0];
        // A.TXT is the first member and already exists, so this question appears in every case.
        EXPECT_NE(r.Output.find("replace A.TXT? [y]es, [n]o, [A]ll, [N]one, [r]ename: "), std::string::npos);
    }
}

TEST(DrelxTerminal, RenameWritesTheMemberUnderTheNewName) {
    TempDir dir;
    ArchiveBuilder b;
    b.AddStored("A.TXT", "new a\n");
    dir.Write("r.zip", b.Build());
    dir.Write("A.TXT", "old a\n");
    dir.Write("TAKEN.TXT", "taken\n");
    PtyRun run(dir.Path(), {"r.zip"}, kDefaultLocale, DrelxPath());
    SKIP_WITHOUT_TERMINAL(run);
    ASSERT_TRUE(run.WaitFor("[r]ename: ")) << run.Screen();
    run.Send("r\n");
    ASSERT_TRUE(run.WaitFor("new name: ")) << run.Screen();
    run.Send("TAKEN.TXT\n");  // exists too: asked about again
    ASSERT_TRUE(run.WaitFor("replace TAKEN.TXT?")) << run.Screen();
    run.Send("r\n");
    // The first "new name: " is still in the screen text, so the test waits for a second one
    // before it replies.
    ASSERT_TRUE(WaitForTimes(run, "new name: ", 2)) << run.Screen();
    // The directory sub does not exist yet; the program has to create it for the new name.
    run.Send("sub/A2.TXT\n");
    const RunResult r = run.Finish();
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_EQ(TextOf(dir.File("A.TXT")), "old a\n");
    EXPECT_EQ(TextOf(dir.File("TAKEN.TXT")), "taken\n");
    EXPECT_EQ(TextOf(dir.File("sub/A2.TXT")), "new a\n");
}

TEST(DrelxTerminal, CtrlCAtTheQuestionExitsEighty) {
    TempDir dir;
    dir.Write("r.zip", ThreeFiles());
    WriteOld(dir);
    PtyRun run(dir.Path(), {"r.zip"}, kDefaultLocale, DrelxPath());
    SKIP_WITHOUT_TERMINAL(run);
    ASSERT_TRUE(run.WaitFor("[r]ename: ")) << run.Screen();
    // The byte that Ctrl-C sends, with no line end, so the question is never answered.
    run.Send("\x03");
    const RunResult r = run.Finish();
    EXPECT_EQ(r.ExitCode, 80) << Describe(r);
    EXPECT_EQ(TextOf(dir.File("A.TXT")), "old a\n");
    EXPECT_TRUE(TemporaryFilesIn(dir.Path()).empty());
    // The terminal must be back in the mode it had before the run, even after an interrupt.
    EXPECT_TRUE(SameTerminalMode(run.Mode(), run.InitialMode()));
}

TEST(DrelxTerminal, CtrlCOrSigtermInTheMiddleOfAFileRemovesItsTemporaryFile) {
    TempDir dir;
    // Large enough that the test sees the temporary file before the member is done.
    const std::size_t size = std::size_t{160} << 20;
    ArchiveBuilder b;
    // LATER.TXT stands behind the huge member to show that no further member is started after the
    // interrupt.
    b.AddStored("HUGE.BIN", std::vector<uint8_t>(size, 'h')).AddStored("LATER.TXT", "later");
    dir.Write("h.zip", b.Build());
    for (const bool terminate : {false, true}) {
        // Both passes share the directory, so the old file is written afresh for each.
        dir.Write("HUGE.BIN", "the old one\n");
        PtyRun run(dir.Path(), {"-o", "h.zip"}, kDefaultLocale, DrelxPath());
        SKIP_WITHOUT_TERMINAL(run);
        bool seen = false;
        // Looks every 200 microseconds, up to 20000 times, so it gives up after at least 4
        // seconds. The interrupt must fall while the member is being written, and the temporary
        // file is the sign of that.
        for (int i = 0; i < 20000 && !seen; ++i) {
            seen = !TemporaryFilesIn(dir.Path()).empty();
            if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_TRUE(seen) << "no temporary file appeared";
        if (terminate) {
            run.Signal(SIGTERM);
        } else {
            run.Send("\x03");
        }
        const RunResult r = run.Finish();
        EXPECT_EQ(r.ExitCode, 80) << terminate << ": " << Describe(r);
        EXPECT_TRUE(TemporaryFilesIn(dir.Path()).empty()) << terminate;
        // The old file survives even with -o, so it may be replaced only once the new data is
        // complete.
        EXPECT_EQ(TextOf(dir.File("HUGE.BIN")), "the old one\n") << terminate;
        EXPECT_FALSE(FileExists(dir.File("LATER.TXT"))) << terminate;
        EXPECT_NE(r.Output.find("drelx: interrupted"), std::string::npos) << Describe(r);
    }
}

TEST(DrelxTerminal, AProgressBarOnlyWhenStandardErrorIsATerminal) {
    TempDir dir;
    ArchiveBuilder b;
    b.AddStored("BIG1.BIN", std::vector<uint8_t>(3u << 20, 'x')).AddStored("BIG2.BIN", std::vector<uint8_t>(1u << 20, 'y'));
    dir.Write("big.zip", b.Build());
    PtyRun run(dir.Path(), {"-t", "big.zip"}, kDefaultLocale, DrelxPath());
    SKIP_WITHOUT_TERMINAL(run);
    const RunResult r = run.Finish();
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    // The bar counts bytes over the whole archive: after the first member 3 of 4 MiB are done,
    // which is 75%.
    EXPECT_NE(r.Output.find("] 75%"), std::string::npos) << Describe(r);
    EXPECT_NE(r.Output.find("] 100%"), std::string::npos) << Describe(r);
    const RunResult piped = RunDrelx(dir, {"-t", "big.zip"});
    // Neither a percentage nor a carriage return may reach a standard error that is not a
    // terminal.
    EXPECT_EQ(piped.Errors.find('%'), std::string::npos) << Describe(piped);
    EXPECT_EQ(piped.Errors.find('\r'), std::string::npos) << Describe(piped);
    PtyRun quiet(dir.Path(), {"-tq", "big.zip"}, kDefaultLocale, DrelxPath());
    EXPECT_EQ(quiet.Finish().Output, "");
}

TEST(DrelxTerminal, ArchiveTextIsFilteredOnTheTerminalAndDataIsNot) {
    TempDir dir;
    ArchiveBuilder b;
    // The name hides a sequence that would set the window title, and the data one that would clear
    // the screen. The name has to be filtered; the data has to pass unchanged.
    b.AddStored("EVIL\x1b]0;pwned\x07.TXT", "data with \x1b[2J escapes\n");
    b.ArchiveComment("\x1b[1;33mANSI art\x1b[0m \x1b]0;title\x07 end");
    dir.Write("e.zip", b.Build());
    for (const char* locale : {"C", "C.UTF-8"}) {
        if (!LocaleAvailable(locale)) continue;
        {
            PtyRun run(dir.Path(), {"-l", "e.zip"}, locale, DrelxPath());
            SKIP_WITHOUT_TERMINAL(run);
            const RunResult r = run.Finish();
            EXPECT_EQ(r.ExitCode, 0) << Describe(r);
            // Not one escape byte may get through in a listing. The name is not cut, though: the
            // rest of the sequence stays as ordinary text between the replaced characters.
            EXPECT_EQ(r.Output.find('\x1b'), std::string::npos) << locale << ": " << Describe(r);
            EXPECT_EQ(r.Output.find('\x07'), std::string::npos) << locale;
            // The control characters show as their code page 437 graphics.
            EXPECT_NE(r.Output.find("EVIL\xe2\x86\x90]0;pwned\xe2\x80\xa2.TXT"), std::string::npos) << Describe(r);
        }
        {
            // The comment is treated less strictly than a name: colour sequences pass, so that
            // ANSI art still shows, while the title sequence is removed.
            PtyRun run(dir.Path(), {"-z", "e.zip"}, locale, DrelxPath());
            const RunResult r = run.Finish();
            EXPECT_NE(r.Output.find("\x1b[1;33mANSI art\x1b[0m"), std::string::npos) << Describe(r);  // art kept
            EXPECT_EQ(r.Output.find("\x1b]0;title"), std::string::npos) << Describe(r);         // a title is not
        }
        {
            PtyRun run(dir.Path(), {"-p", "e.zip"}, locale, DrelxPath());
            const RunResult r = run.Finish();
            EXPECT_NE(r.Output.find("data with \x1b[2J escapes"), std::string::npos) << Describe(r);
        }
        {
            // Messages on a terminal name the member filtered too.
            PtyRun run(dir.Path(), {"-t", "e.zip"}, locale, DrelxPath());
            const RunResult r = run.Finish();
            EXPECT_EQ(r.Output.find("\x1b]0;pwned"), std::string::npos) << Describe(r);
            EXPECT_NE(r.Output.find(".TXT: OK"), std::string::npos) << Describe(r);
        }
        {
            // And so is an archive's own file name, in messages and listing heads.
            const std::string odd = "odd\x1b]2;x\x07.zip";
            // The directory is shared by both locales, so the second pass finds the copy of the
            // first; without overwrite_existing the copy would throw.
            std::filesystem::copy_file(dir.File("e.zip"), dir.File(odd), std::filesystem::copy_options::overwrite_existing);
            for (const char* mode : {"-t", "-l"}) {
                PtyRun run(dir.Path(), {mode, odd}, locale, DrelxPath());
                const RunResult r = run.Finish();
                EXPECT_EQ(r.ExitCode, 0) << Describe(r);
                EXPECT_EQ(r.Output.find('\x1b'), std::string::npos) << mode << ": " << Describe(r);
                // The plain start of the name must still show, so leaving the name out altogether
                // would not pass.
                EXPECT_NE(r.Output.find("odd"), std::string::npos) << Describe(r);
            }
        }
    }
}

}  // namespace
}  // namespace drelvan::testing
