// Reduced members of real archives of the era (REDUCE1.ZIP to REDUCE4.ZIP) decode
// through the whole engine with status 0 and give the bytes of the same members of
// STORED.ZIP.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/archive_reader.h"
#include "engine/extraction.h"
#include "engine/method_table.h"
#include "fixtures/temp_dir.h"
#include "select/file_specs.h"
#include "support/heap.h"

namespace drelvan {
namespace {

using testing::CorpusDir;
using testing::ReadFileBytes;
using testing::TempDir;

struct MemberResult {
    uint16_t Method = 0;
    uint16_t Status = 0;
    std::vector<uint8_t> Bytes;
};

// Extracts every member of archive whose method has a decoder into dir, keyed by name.
std::map<std::string, MemberResult> ExtractInto(const std::string& archive, const TempDir& dir) {
    std::map<std::string, MemberResult> results;
    Engine e;
    EngineInit(e);
    OpenArchive(e, PathString(archive));
    EXPECT_EQ(e.StatusCode, 0) << archive;
    // A failed open gives an empty map, which the caller's checks on the number of members turn
    // into a failure.
    if (e.StatusCode != 0) return results;
    SetFlags(e, ofRestorePaths);
    SetOutputBasePath(e, PathString(dir.Path()));
    // The base is read back from the engine because SetOutputBasePath may add a separator to what
    // it is given; the length cut off each output name below has to include it.
    const std::string base(e.OutputBasePath.View());
    // A false answer skips the member without a call of the done hook, so members with no decoder
    // never get an entry in the map.
    SetOnNameCheck(e, [](const CentralHeader& header, PathString&) { return DecoderFor(header.Method) != nullptr; });
    SetOnEntryDone(e, [&](const CentralHeader& header, const PathString& name, uint16_t status) {
        std::string member(name.View().substr(base.size()));
        results[member].Method = header.Method;
        results[member].Status = status;
        return true;
    });
    SpecList specs;
    InitSpecList(specs);
    ExtractAll(e, specs);
    EXPECT_EQ(e.StatusCode, 0) << archive;
    CloseArchive(e);
    // The files are read only after the run, when the map holds one entry for each name reported
    // as done.
    for (auto& [member, result] : results) result.Bytes = ReadFileBytes(dir.File(member));
    return results;
}

TEST(ExpandCorpus, ReducedMembersMatchTheStoredArchive) {
    const std::string corpus = CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "the corpus of early archives is not present";

    TempDir storedDir;
    std::map<std::string, MemberResult> stored = ExtractInto(corpus + "/STORED.ZIP", storedDir);
    ASSERT_EQ(stored.size(), 15u);

    for (int factor = 1; factor <= 4; ++factor) {
        const std::string archive = corpus + "/REDUCE" + std::to_string(factor) + ".ZIP";
        TempDir dir;
        std::map<std::string, MemberResult> reduced = ExtractInto(archive, dir);
        int seen = 0;
        for (const auto& [member, result] : reduced) {
            // Factor 1 to 4 is stored as method 2 to 5, so REDUCE3.ZIP must show method 4. Members
            // kept with another method in the same archive are passed over.
            if (result.Method < 2 || result.Method > 5) continue;
            ++seen;
            EXPECT_EQ(result.Method, factor + 1) << archive << " " << member;
            EXPECT_EQ(result.Status, 0) << archive << " " << member;
            // This has to stop the test before the lookups below, since operator[] would add an
            // empty entry for a name that is not there.
            ASSERT_TRUE(stored.count(member)) << archive << " " << member;
            EXPECT_EQ(result.Bytes.size(), stored[member].Bytes.size()) << archive << " " << member;
            EXPECT_TRUE(result.Bytes == stored[member].Bytes) << archive << " " << member << ": bytes differ";
        }
        // The count keeps the loop from passing when it has compared nothing.
        EXPECT_EQ(seen, 7) << archive;
    }
    // Both extractions closed their archives, so no heap block may remain in use.
    EXPECT_EQ(HeapBlocksInUse(), 0u);
}

}  // namespace
}  // namespace drelvan
