// The real archives of the corpus: every shrunk member of SHRUNK.ZIP, MIXED.ZIP and
// REDUCE1..4.ZIP is extracted and tested through the whole engine, and must match the
// same member of STORED.ZIP byte for byte.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/archive_reader.h"
#include "engine/extraction.h"
#include "engine/method_table.h"
#include "fixtures/temp_dir.h"
#include "support/heap.h"

namespace drelvan {
namespace {

using testing::CorpusDir;
using testing::ReadFileBytes;
using testing::TempDir;

// Size is the uncompressed size from the central header, not a count of the bytes written, so a
// test can hold the extracted file against it.
struct MemberResult {
    uint16_t Method = 0;
    uint16_t Status = 0;
    uint32_t Size = 0;
};

// Extracts every member of the archive into dir (or tests it, with every output name
// replaced by NUL) and records each member's method and status by stored name.
std::map<std::string, MemberResult> RunArchive(const std::string& archive, const std::string& dir, bool test) {
    std::map<std::string, MemberResult> results;
    Engine e;
    EngineInit(e);
    OpenArchive(e, PathString(archive));
    EXPECT_EQ(e.StatusCode, 0) << archive;
    // The empty map makes the callers' checks on the number of members fail as well.
    if (e.StatusCode != 0) return results;
    SetFlags(e, ofRestorePaths | ofArchiveComment);
    SetOutputBasePath(e, PathString(dir));
    // The member's bare name, taken before test mode sends its output to NUL.
    std::string current;
    // Called before OnEntryDone for the same member, so current carries the name across. In test
    // mode the output name is NUL for all members and could not serve as a key.
    e.OnNameCheck = [&](const CentralHeader&, PathString& name) {
        std::string_view v = name.View();
        std::size_t cut = v.find_last_of("\\/");
        // OUT\A.TXT gives A.TXT, and a name without a separator is kept whole. Members with equal
        // bare names would share one result.
        current = std::string(cut == std::string_view::npos ? v : v.substr(cut + 1));
        if (test) name = PathString("NUL");
        return true;
    };
    e.OnEntryDone = [&](const CentralHeader& header, const PathString&, uint16_t status) {
        results[current] = {header.Method, status, header.UncompressedSize};
        // The remainder drops the entry class, so ecBadCrc + EntryClass compares as ecBadCrc. An
        // unknown method or a bad CRC lets the run go on to the other members; another failure
        // ends it.
        return status == 0 || status % EntryClass == ecUnknownMethod || status % EntryClass == ecBadCrc;
    };
    SpecList specs;
    InitSpecList(specs);
    ExtractAll(e, specs);
    EXPECT_EQ(e.StatusCode, 0) << archive;
    CloseArchive(e);
    EXPECT_EQ(HeapBlocksInUse(), 0u);
    return results;
}

// The parameter is an archive name and the number of shrunk members expected in it. SetUp extracts
// the stored reference files anew for every test, and skipping there also skips the test body.
class UnshrinkCorpus : public ::testing::TestWithParam<std::pair<const char*, int>> {
protected:
    void SetUp() override {
        corpus_ = CorpusDir();
        if (corpus_.empty()) GTEST_SKIP() << "the corpus of early-era archives is absent";
        if (DecoderFor(1) == nullptr) GTEST_SKIP() << "no decoder for shrunk members in the dispatch table";
        std::map<std::string, MemberResult> stored = RunArchive(corpus_ + "/STORED.ZIP", reference_.Path(), false);
        ASSERT_EQ(stored.size(), 15u);
    }

    std::string corpus_;
    TempDir reference_;
};

TEST_P(UnshrinkCorpus, ShrunkMembersExtractIdenticalToTheStoredOnes) {
    const auto [archive, shrunkCount] = GetParam();
    TempDir out;
    std::map<std::string, MemberResult> results = RunArchive(corpus_ + "/" + archive, out.Path(), false);
    ASSERT_EQ(results.size(), 15u);
    int shrunk = 0;
    for (const auto& [name, result] : results) {
        // Members of other methods are passed over, whatever their status.
        if (result.Method != 1) continue;
        SCOPED_TRACE(name);
        ++shrunk;
        EXPECT_EQ(result.Status, 0);
        std::vector<uint8_t> expected = ReadFileBytes(reference_.File(name));
        std::vector<uint8_t> got = ReadFileBytes(out.File(name));
        EXPECT_EQ(got.size(), result.Size);
        EXPECT_TRUE(got == expected) << "differs from the stored member (" << got.size() << " bytes, expected "
                                     << expected.size() << ")";
    }
    // Without this count the test would pass if no member were recognised as shrunk.
    EXPECT_EQ(shrunk, shrunkCount);
}

// There are no files to compare in test mode, so status 0 is the evidence that each member decoded
// and its CRC matched.
TEST_P(UnshrinkCorpus, ShrunkMembersTestWithTheirCrc) {
    const auto [archive, shrunkCount] = GetParam();
    TempDir out;
    std::map<std::string, MemberResult> results = RunArchive(corpus_ + "/" + archive, out.Path(), true);
    int shrunk = 0;
    for (const auto& [name, result] : results) {
        if (result.Method != 1) continue;
        SCOPED_TRACE(name);
        ++shrunk;
        EXPECT_EQ(result.Status, 0);
    }
    EXPECT_EQ(shrunk, shrunkCount);
    // NUL has to act as the null device; a file of that name in the folder would mean it was taken
    // as an ordinary name.
    EXPECT_FALSE(testing::FileExists(out.File("NUL")));
}

INSTANTIATE_TEST_SUITE_P(Archives, UnshrinkCorpus,
                         ::testing::Values(std::pair{"SHRUNK.ZIP", 8}, std::pair{"MIXED.ZIP", 1},
                                           std::pair{"REDUCE1.ZIP", 1}, std::pair{"REDUCE2.ZIP", 1},
                                           std::pair{"REDUCE3.ZIP", 1}, std::pair{"REDUCE4.ZIP", 1}),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so SHRUNK.ZIP becomes SHRUNK.
                             std::string name = info.param.first;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace drelvan
