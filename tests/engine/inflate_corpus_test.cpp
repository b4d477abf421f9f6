// The deflated members of the early-era corpus through the whole engine: tested into
// the null device and extracted into files, every member must end with status 0 and
// the files must equal the members of STORED.ZIP.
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

struct Outcome {
    uint16_t Method = 0;
    uint16_t Status = 0;
    std::vector<uint8_t> Bytes;
};

// Runs ExtractAll over archive; into dir, or into the null device when dir is null.
std::map<std::string, Outcome> RunArchive(const std::string& archive, const TempDir* dir) {
    std::map<std::string, Outcome> outcomes;
    Engine e;
    EngineInit(e);
    OpenArchive(e, PathString(archive));
    EXPECT_EQ(e.StatusCode, 0) << archive;
    SetFlags(e, ofRestorePaths | ofArchiveComment);
    if (dir != nullptr) SetOutputBasePath(e, PathString(dir->Path()));
    std::map<std::string, std::string> stored;  // output name -> member name
    SetOnNameCheck(e, [&](const CentralHeader&, PathString& name) {
        std::string path(name.View());
        std::string member = path.substr(path.find_last_of("\\/") + 1);
        if (dir == nullptr) name = PathString("NUL");
        stored[std::string(name.View())] = member;
        return true;
    });
    SetOnEntryDone(e, [&](const CentralHeader& header, const PathString& name, uint16_t status) {
        std::string member = dir == nullptr ? "#" + std::to_string(outcomes.size()) : stored[std::string(name.View())];
        Outcome& o = outcomes[member];
        o.Method = header.Method;
        o.Status = status;
        if (dir != nullptr && status == 0) o.Bytes = ReadFileBytes(dir->File(member));
        return true;
    });
    SpecList specs;
    InitSpecList(specs);
    ExtractAll(e, specs);
    EXPECT_EQ(e.StatusCode, 0) << archive;
    CloseArchive(e);
    return outcomes;
}

void ExpectDeflatedArchiveMatchesStored(const std::string& archive) {
    const std::string corpus = CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "the corpus folder ../shared/corpus is absent";
    TempDir referenceDir;
    std::map<std::string, Outcome> reference = RunArchive(corpus + "/STORED.ZIP", &referenceDir);
    ASSERT_EQ(reference.size(), 15u);

    // Testing: every member decodes and its CRC matches.
    std::map<std::string, Outcome> tested = RunArchive(corpus + "/" + archive, nullptr);
    EXPECT_EQ(tested.size(), 15u);
    for (const auto& [index, o] : tested) EXPECT_EQ(o.Status, 0) << archive << " member " << index;

    // Extraction: byte-identical files.
    TempDir outDir;
    std::map<std::string, Outcome> extracted = RunArchive(corpus + "/" + archive, &outDir);
    ASSERT_EQ(extracted.size(), 15u);
    std::size_t deflated = 0;
    for (const auto& [name, o] : extracted) {
        SCOPED_TRACE(archive + " " + name);
        deflated += o.Method == 8;
        EXPECT_EQ(o.Status, 0);
        ASSERT_TRUE(reference.count(name));
        EXPECT_EQ(o.Bytes.size(), reference[name].Bytes.size());
        EXPECT_TRUE(o.Bytes == reference[name].Bytes);
    }
    EXPECT_EQ(deflated, 8u);
    EXPECT_EQ(HeapBlocksInUse(), 0u);
}

TEST(InflateCorpus, NormalLevel) { ExpectDeflatedArchiveMatchesStored("DEFLATE.ZIP"); }
TEST(InflateCorpus, MaximumLevel) { ExpectDeflatedArchiveMatchesStored("DEFLATEX.ZIP"); }
TEST(InflateCorpus, FastestLevel) { ExpectDeflatedArchiveMatchesStored("DEFLATES.ZIP"); }

}  // namespace
}  // namespace drelvan
