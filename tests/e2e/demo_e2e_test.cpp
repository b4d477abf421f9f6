// The demo archive the project ships: made by the project's own tooling, and it tests
// and extracts cleanly as the README's first command shows.

#include <gtest/gtest.h>

#include <filesystem>

#include "e2e_support.h"
#include "fixtures/archive_builder.h"
#include "fixtures/demo_archive.h"

namespace drelvan::testing {
namespace {

std::string ShippedDemo() {
    // This file lives in tests/e2e/ of the source tree; the demo in demo/.
    return (std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "demo" / "DEMO.ZIP").string();
}

TEST(DemoE2e, TheShippedDemoIsWhatTheToolingMakes) {
    ASSERT_TRUE(FileExists(ShippedDemo())) << ShippedDemo();
    EXPECT_TRUE(ReadFileBytes(ShippedDemo()) == DemoArchive()) << "demo/DEMO.ZIP is stale: rebuild it with make_demo";
}

TEST(DemoE2e, TheDemoTestsAndExtractsCleanly) {
    TempDir dir;
    dir.Write("DEMO.ZIP", DemoArchive());
    RunResult tested = RunDrelvan(dir.Path(), {"demo", "/t"});
    EXPECT_CLEAN_EXIT(tested);
    EXPECT_EQ(AfterBanner(tested),
              "Searching   DEMO.ZIP  DRELVAN demo archive\r\n\n"
              "Testing     README.TXT  .\n"
              "Testing     DOCS\\USAGE.TXT  .\n"
              "Testing     DOCS\\HISTORY.TXT  .\n"
              "Testing     HELLO.BAT  .\n");

    std::filesystem::create_directory(dir.File("demo-out"));
    RunResult extracted = RunDrelvan(dir.File("demo-out"), {"../DEMO.ZIP"});
    EXPECT_CLEAN_EXIT(extracted);
    EXPECT_EQ(TreeOf(dir.File("demo-out")), (std::vector<std::string>{"DOCS/", "DOCS/HISTORY.TXT", "DOCS/USAGE.TXT",
                                                                       "HELLO.BAT", "README.TXT"}));
    for (const DirectoryEntry& e : ReadDirectory(dir.File("DEMO.ZIP"))) {
        EXPECT_TRUE(ReadFileBytes(dir.File("demo-out/" + e.Name)) == e.Data) << e.Name;
        EXPECT_EQ(ModificationTime(dir.File("demo-out/" + e.Name)), DosStampTime(e.ModDate, e.ModTime)) << e.Name;
    }
}

}  // namespace
}  // namespace drelvan::testing
