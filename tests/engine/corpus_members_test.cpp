// The real archives of the early ZIP era, through the whole engine: every member of
// every archive, tested into the null device and extracted into files, must end with
// status 0, and the files must equal the same members of STORED.ZIP byte for byte.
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

struct MemberOutcome {
    uint16_t Method = 0;
    uint16_t Status = 0;
    uint32_t UncompressedSize = 0;
    std::vector<uint8_t> Bytes;  // the extracted file (extraction only)
};

// Runs ExtractAll over archive, into dir or, when dir is null, into the null device as
// test mode does; the outcome of each member by its bare stored name.
std::map<std::string, MemberOutcome> RunArchive(const std::string& archive, const TempDir* dir) {
    std::map<std::string, MemberOutcome> outcomes;
    Engine e;
    EngineInit(e);
    OpenArchive(e, PathString(archive));
    EXPECT_EQ(e.StatusCode, 0) << archive;
    if (e.StatusCode != 0) return outcomes;
    SetFlags(e, ofRestorePaths | ofArchiveComment);
    if (dir != nullptr) SetOutputBasePath(e, PathString(dir->Path()));
    std::string member;  // bare name, taken before test mode replaces the output name
    SetOnNameCheck(e, [&](const CentralHeader&, PathString& name) {
        std::string_view v = name.View();
        std::size_t cut = v.find_last_of("\\/");
        member = std::string(cut == std::string_view::npos ? v : v.substr(cut + 1));
        if (dir == nullptr) name = PathString("NUL");
        return true;
    });
    SetOnEntryDone(e, [&](const CentralHeader& header, const PathString&, uint16_t status) {
        MemberOutcome& o = outcomes[member];
        o.Method = header.Method;
        o.Status = status;
        o.UncompressedSize = header.UncompressedSize;
        if (dir != nullptr && status == 0) o.Bytes = ReadFileBytes(dir->File(member));
        return true;
    });
    SpecList specs;
    InitSpecList(specs);
    ExtractAll(e, specs);
    EXPECT_EQ(e.StatusCode, 0) << archive;
    CloseArchive(e);
    EXPECT_EQ(HeapBlocksInUse(), 0u);
    return outcomes;
}

struct CorpusArchive {
    const char* Name;
    std::map<uint16_t, int> MembersByMethod;  // as the corpus README gives them
};

void PrintTo(const CorpusArchive& archive, std::ostream* os) { *os << archive.Name; }

class CorpusMembers : public ::testing::TestWithParam<CorpusArchive> {
protected:
    void SetUp() override {
        corpus_ = CorpusDir();
        if (corpus_.empty()) GTEST_SKIP() << "the corpus folder ../shared/corpus is absent";
        reference_ = RunArchive(corpus_ + "/STORED.ZIP", &referenceDir_);
        ASSERT_EQ(reference_.size(), 15u);
    }

    std::string corpus_;
    TempDir referenceDir_;
    std::map<std::string, MemberOutcome> reference_;
};

TEST_P(CorpusMembers, EveryMemberExtractsToTheStoredBytes) {
    const CorpusArchive& archive = GetParam();
    TempDir out;
    std::map<std::string, MemberOutcome> extracted = RunArchive(corpus_ + "/" + archive.Name, &out);
    std::map<uint16_t, int> byMethod;
    for (const auto& [name, o] : extracted) {
        SCOPED_TRACE(std::string(archive.Name) + " " + name + " method " + std::to_string(o.Method));
        ++byMethod[o.Method];
        EXPECT_EQ(o.Status, 0);
        ASSERT_TRUE(reference_.count(name));
        EXPECT_EQ(o.Bytes.size(), o.UncompressedSize);
        EXPECT_TRUE(o.Bytes == reference_[name].Bytes) << "differs from the stored member";
    }
    EXPECT_EQ(byMethod, archive.MembersByMethod);
}

TEST_P(CorpusMembers, EveryMemberTestsWithItsCrc) {
    const CorpusArchive& archive = GetParam();
    std::map<std::string, MemberOutcome> tested = RunArchive(corpus_ + "/" + archive.Name, nullptr);
    std::map<uint16_t, int> byMethod;
    for (const auto& [name, o] : tested) {
        ++byMethod[o.Method];
        EXPECT_EQ(o.Status, 0) << archive.Name << " " << name;
    }
    EXPECT_EQ(byMethod, archive.MembersByMethod);
}

INSTANTIATE_TEST_SUITE_P(
    Archives, CorpusMembers,
    ::testing::Values(CorpusArchive{"STORED.ZIP", {{0, 15}}}, CorpusArchive{"SHRUNK.ZIP", {{0, 7}, {1, 8}}},
                      CorpusArchive{"REDUCE1.ZIP", {{0, 7}, {1, 1}, {2, 7}}},
                      CorpusArchive{"REDUCE2.ZIP", {{0, 7}, {1, 1}, {3, 7}}},
                      CorpusArchive{"REDUCE3.ZIP", {{0, 7}, {1, 1}, {4, 7}}},
                      CorpusArchive{"REDUCE4.ZIP", {{0, 7}, {1, 1}, {5, 7}}},
                      CorpusArchive{"IMPLODE1.ZIP", {{0, 8}, {6, 7}}}, CorpusArchive{"IMPLODE2.ZIP", {{6, 5}}},
                      CorpusArchive{"MIXED.ZIP", {{0, 7}, {1, 1}, {6, 7}}},
                      CorpusArchive{"DEFLATE.ZIP", {{0, 7}, {8, 8}}}, CorpusArchive{"DEFLATEX.ZIP", {{0, 7}, {8, 8}}},
                      CorpusArchive{"DEFLATES.ZIP", {{0, 7}, {8, 8}}}),
    [](const auto& info) {
        std::string name = info.param.Name;
        return name.substr(0, name.find('.'));
    });

}  // namespace
}  // namespace drelvan
