// Ctrl-C while the program extracts one member of many, the members after it being
// decoded ahead meanwhile: the members before it are complete, it is deleted, none
// after it is there, no temporary file is left and the terminal is as it was.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "fixtures/archive_builder.h"
#include "fixtures/zlib_deflate.h"

namespace drelvan::testing {
namespace {

constexpr int kMembers = 64;
constexpr std::size_t kMemberSize = 4u << 20;

std::string MemberName(int i) { return "M" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".BIN"; }

// Members of 4 MB, each of one byte value of its own: their dots fill the terminal's
// buffer many times over, so the program is still writing when the interrupt comes.
std::vector<uint8_t> ManyBigMembers() {
    ArchiveBuilder archive;
    for (int i = 0; i < kMembers; ++i) {
        Member m;
        m.Name = MemberName(i);
        m.Method = 8;
        m.VersionNeeded = 20;
        m.Uncompressed.assign(kMemberSize, static_cast<uint8_t>('a' + i % 26));
        m.Data = ZlibDeflate(m.Uncompressed, 9);
        archive.Add(m);
    }
    return archive.Build();
}

TEST(ExtractionOverlapE2e, CtrlCInAMemberOfManyKeepsTheOnesBeforeItAndNothingElse) {
    if (!HaveZlib()) GTEST_SKIP() << "built without zlib: no deflate streams for the archive";
    TempDir dir;
    dir.Write("MANY.ZIP", ManyBigMembers());
    for (bool asSignal : {false, true}) {
        SCOPED_TRACE(asSignal ? "SIGINT" : "byte 3");
        for (int i = 0; i < kMembers; ++i) std::filesystem::remove(dir.File(MemberName(i)));
        PtyRun run(dir.Path(), {"many"});
        if (!run.TerminalAvailable()) GTEST_SKIP() << "no pseudo-terminal on this host";
        ASSERT_TRUE(run.WaitFor("Inflating   M05.BIN  ........")) << run.Screen().substr(0, 2000);
        if (asSignal) {
            run.Signal(SIGINT);
        } else {
            run.Send("\x03");
        }
        RunResult r = run.Finish();
        EXPECT_EQ(r.ExitCode, 255) << Describe(r).substr(0, 2000);
        EXPECT_TRUE(SameTerminalMode(run.Mode(), run.InitialMode())) << "terminal mode changed by the run";

        // The member the interrupt came in: the last one the screen names.
        const std::size_t at = r.Output.rfind("Inflating   M");
        ASSERT_NE(at, std::string::npos) << r.Output.substr(0, 2000);
        const int current = std::stoi(r.Output.substr(at + 13, 2));
        ASSERT_GE(current, 5);
        ASSERT_LT(current, kMembers - 1) << "the run had (nearly) ended before the interrupt";
        std::vector<std::string> expectedTree = {"MANY.ZIP"};
        for (int i = 0; i < current; ++i) {
            const std::string name = MemberName(i);
            expectedTree.push_back(name);
            ASSERT_TRUE(FileExists(dir.File(name))) << name;
            const std::vector<uint8_t> expected(kMemberSize, static_cast<uint8_t>('a' + i % 26));
            EXPECT_TRUE(ReadFileBytes(dir.File(name)) == expected) << name << " differs from its member";
        }
        // The interrupted member is gone, unless the interrupt came just after its end.
        const std::string interrupted = MemberName(current);
        if (FileExists(dir.File(interrupted))) {
            EXPECT_EQ(ReadFileBytes(dir.File(interrupted)).size(), kMemberSize) << interrupted << " is cut short";
            expectedTree.push_back(interrupted);
        }
        std::sort(expectedTree.begin(), expectedTree.end());
        EXPECT_EQ(TreeOf(dir.Path()), expectedTree) << "no member after the interrupted one, no temporary file";
    }
}

}  // namespace
}  // namespace drelvan::testing
