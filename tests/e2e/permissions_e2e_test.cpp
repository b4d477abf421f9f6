// Directories and files that exist but may not be written, as a user to whom permissions
// apply: each member that cannot be written says "Cannot create file" and the run goes
// on; "Path not found" is never given for a path that exists; an old file is left as it
// was. When the suite runs as root the program runs as the user nobody.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "e2e_support.h"
#include "fixtures/archive_builder.h"
#include "fixtures/unprivileged_user.h"

namespace drelvan::testing {
namespace {

class PermissionsE2e : public ::testing::Test {
protected:
    void SetUp() override {
        runner = PrepareUnprivileged(bin);
        if (!runner.SkipReason.empty()) GTEST_SKIP() << runner.SkipReason;
        // The user may enter and read the test's directory, and write nothing in it.
        std::string closed = OpenUpForUser(UnprivilegedUser{"", runner.User}, dir.Path());
        if (!closed.empty()) GTEST_SKIP() << closed;
    }
    void Make(const std::string& relative, mode_t mode) const {
        std::filesystem::create_directories(dir.File(relative));
        ASSERT_EQ(chmod(dir.File(relative).c_str(), mode), 0);
    }
    void WriteFile(const std::string& relative, const std::string& text, mode_t mode) const {
        dir.Write(relative, text);
        ASSERT_EQ(chmod(dir.File(relative).c_str(), mode), 0);
    }
    std::string Contents(const std::string& relative) const {
        std::vector<uint8_t> b = ReadFileBytes(dir.File(relative));
        return std::string(b.begin(), b.end());
    }
    RunResult Run(std::vector<std::string> args, std::string input = "") const {
        return RunProgram(UnprivilegedOptions(runner, dir.Path(), std::move(args), std::move(input)));
    }

    TempDir bin;
    TempDir dir;
    UnprivilegedRunner runner;
};

// A target that exists but may not be written: every member fails on its own line, the
// ones in subdirectories and a directory entry too, and the run ends without a message.
TEST_F(PermissionsE2e, AnUnwritableTargetFailsEveryMemberAndTheRunGoesOn) {
    dir.Write("ARC.ZIP", ArchiveBuilder()
                             .AddStored("F.TXT", "f")
                             .AddStored("SUB/G.TXT", "g")
                             .AddStored("SUB2/", "")
                             .AddStored("NEW/DEEP/H.TXT", "h")
                             .Build());
    Make("LOCKED", 0555);
    const std::vector<std::string> before = TreeOf(dir.Path());

    for (const std::string target : {"/PLOCKED", "/Plocked\\new"}) {
        SCOPED_TRACE(target);
        RunResult r = Run({"arc", target});
        EXPECT_CLEAN_EXIT(r);
        const std::string base = target == "/PLOCKED" ? "LOCKED\\" : "LOCKED\\NEW\\";
        EXPECT_EQ(AfterBanner(r), "Searching   ARC.ZIP  \r\n\n"
                                  "Extracting  " + base + "F.TXT  Cannot create file\n"
                                  "Extracting  " + base + "SUB\\G.TXT  Cannot create file\n"
                                  "Extracting  " + base + "SUB2\\  Cannot create file\n"
                                  "Extracting  " + base + "NEW\\DEEP\\H.TXT  Cannot create file\n");
        EXPECT_EQ(TreeOf(dir.Path()), before);
    }
}

// The same members into a writable target beside it: the unprivileged user can write
// there, so the failures above are the permissions' doing.
TEST_F(PermissionsE2e, AWritableTargetBesideItTakesTheSameMembers) {
    dir.Write("ARC.ZIP", ArchiveBuilder().AddStored("F.TXT", "f").AddStored("SUB/G.TXT", "g").AddStored("SUB2/", "").Build());
    Make("OPEN", 0777);
    RunResult r = Run({"arc", "/Popen"});
    EXPECT_CLEAN_EXIT(r);
    EXPECT_EQ(AfterBanner(r), "Searching   ARC.ZIP  \r\n\n"
                              "Extracting  OPEN\\F.TXT  .\n"
                              "Extracting  OPEN\\SUB\\G.TXT  .\n"
                              "Extracting  OPEN\\SUB2\\  \n");
    EXPECT_EQ(Contents("OPEN/SUB/G.TXT"), "g");
    EXPECT_TRUE(DirectoryExists(dir.File("OPEN/SUB2")));
}

// Answering Y for a file that may not be written, or one in a directory where no new
// file may be made: "Cannot create file", the old file as it was, nothing left beside it.
TEST_F(PermissionsE2e, AnOldFileThatCannotBeReplacedStaysAsItWas) {
    dir.Write("ARC.ZIP", ArchiveBuilder().AddStored("RO.TXT", "new ro").AddStored("RW.TXT", "new rw").Build());
    // RO.TXT may not be written, in a directory where anything may be made.
    Make("FREE", 0777);
    WriteFile("FREE/RO.TXT", "old ro", 0444);
    // RW.TXT may be written, in a directory where nothing may be made.
    Make("FIXED", 0755);
    WriteFile("FIXED/RW.TXT", "old rw", 0666);
    Make("FIXED", 0555);
    const std::vector<std::string> before = TreeOf(dir.Path());

    for (const std::string target : {"/PFREE", "/PFIXED"}) {
        SCOPED_TRACE(target);
        RunResult r = Run({"arc", target}, "yy");
        EXPECT_CLEAN_EXIT(r);
        const std::string member = target == "/PFREE" ? "FREE\\RO.TXT" : "FIXED\\RW.TXT";
        const std::string other = target == "/PFREE" ? "FREE\\RW.TXT" : "FIXED\\RO.TXT";
        std::string expected = "Searching   ARC.ZIP  \r\n\n";
        if (target == "/PFREE") {
            expected += "Overwrite   " + member + " (Y/N/R)? Y\n"
                        "Extracting  " + member + "  Cannot create file\n"
                        "Extracting  " + other + "  .\n";
        } else {
            expected += "Extracting  " + other + "  Cannot create file\n"
                        "Overwrite   " + member + " (Y/N/R)? Y\n"
                        "Extracting  " + member + "  Cannot create file\n";
        }
        EXPECT_EQ(AfterBanner(r), expected);
    }
    EXPECT_EQ(Contents("FREE/RO.TXT"), "old ro");
    EXPECT_EQ(Contents("FIXED/RW.TXT"), "old rw");
    EXPECT_EQ(Contents("FREE/RW.TXT"), "new rw");
    std::vector<std::string> after = before;
    after.push_back("FREE/RW.TXT");
    std::sort(after.begin(), after.end());
    EXPECT_EQ(TreeOf(dir.Path()), after) << "only the new file in FREE, no temporary file anywhere";
}

}  // namespace
}  // namespace drelvan::testing
