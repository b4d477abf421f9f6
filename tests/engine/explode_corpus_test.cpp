// The imploded members of the early-era corpus, extracted through the whole engine:
// each must decode with status 0 to the bytes of the same member of STORED.ZIP.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/archive_reader.h"
#include "engine/extraction.h"
#include "fixtures/temp_dir.h"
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

// Extracts every member of archive into dir; the result of each by stored name.
std::map<std::string, MemberResult> ExtractInto(const std::string& archive, const TempDir& dir) {
    std::map<std::string, MemberResult> results;
    Engine e;
    EngineInit(e);
    OpenArchive(e, PathString(archive));
    EXPECT_EQ(e.StatusCode, 0) << archive;
    SetFlags(e, ofRestorePaths);
    SetOutputBasePath(e, PathString(dir.Path()));
    // The results are collected in order first and turned into the map after the archive is
    // closed; if a name came twice, the later member would win.
    std::vector<std::pair<std::string, MemberResult>> done;
    SetOnEntryDone(e, [&](const CentralHeader& header, const PathString& outputName, uint16_t status) {
        MemberResult r;
        r.Method = header.Method;
        r.Status = status;
        std::string path(outputName.View());
        // The name starts after the last separator of either kind. Without a separator
        // find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole string.
        std::string name = path.substr(path.find_last_of("\\/") + 1);
        done.emplace_back(name, r);
        return true;
    });
    SpecList specs;
    InitSpecList(specs);
    ExtractAll(e, specs);
    EXPECT_EQ(e.StatusCode, 0) << archive;
    CloseArchive(e);
    for (auto& [name, r] : done) {
        // Bytes stay empty for a failed member, so its file is never compared as if it were good
        // output.
        if (r.Status == 0) r.Bytes = ReadFileBytes(dir.File(name));
        results[name] = r;
    }
    return results;
}

// The body of the corpus tests below. It returns void because the skip and the ASSERT checks leave
// by a plain return; they end only this function, which is enough as each test does nothing after
// the call.
void ExpectImplodedMembersMatchStored(const std::string& archive, std::size_t imploded) {
    std::string corpus = CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "the corpus folder ../shared/corpus is absent";
    TempDir refDir, outDir;
    std::map<std::string, MemberResult> reference = ExtractInto(corpus + "/STORED.ZIP", refDir);
    ASSERT_EQ(reference.size(), 15u);
    std::map<std::string, MemberResult> results = ExtractInto(corpus + "/" + archive, outDir);
    std::size_t seen = 0;
    for (const auto& [name, r] : results) {
        if (r.Method != 6) continue;  // other methods are other decoders' business
        ++seen;
        SCOPED_TRACE(archive + " " + name);
        EXPECT_EQ(r.Status, 0);
        // The name must be known before reference[name] is used, as that would otherwise insert an
        // empty result and hide the real cause.
        ASSERT_TRUE(reference.count(name));
        EXPECT_EQ(reference[name].Status, 0);
        EXPECT_EQ(r.Bytes.size(), reference[name].Bytes.size());
        EXPECT_TRUE(r.Bytes == reference[name].Bytes);
    }
    // The expected count is given by each test, so an archive whose imploded members were lost or
    // listed under another method fails here and does not pass with nothing compared.
    EXPECT_EQ(seen, imploded);
    EXPECT_EQ(HeapBlocksInUse(), 0u);
}

TEST(ExplodeCorpus, Implode1FourKilobyteWindowTwoTrees) { ExpectImplodedMembersMatchStored("IMPLODE1.ZIP", 7); }

TEST(ExplodeCorpus, Implode2EightKilobyteWindowThreeTrees) { ExpectImplodedMembersMatchStored("IMPLODE2.ZIP", 5); }

TEST(ExplodeCorpus, MixedArchive) { ExpectImplodedMembersMatchStored("MIXED.ZIP", 7); }

}  // namespace
}  // namespace drelvan
