// Reduced members through the whole engine: every factor in one archive, a member
// after another whose window bytes it must not see, data the decoder refuses, and the
// output path when the progress hook refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/archive_reader.h"
#include "engine/extraction.h"
#include "engine/member_io.h"
#include "fixtures/archive_builder.h"
#include "fixtures/bit_writer.h"
#include "fixtures/decoder_harness.h"
#include "fixtures/reduce_encoder.h"
#include "fixtures/temp_dir.h"
#include "select/file_specs.h"
#include "support/heap.h"

namespace drelvan {
namespace {

using testing::ArchiveBuilder;
using testing::Member;
using testing::ReadFileBytes;
using testing::TempDir;

Member Reduced(const std::string& name, int factor, const std::vector<uint8_t>& bytes) {
    Member m;
    m.Name = name;
    m.Method = static_cast<uint16_t>(factor + 1);
    m.Data = testing::ReduceEncode(bytes, factor);
    m.Uncompressed = bytes;
    return m;
}

// Extracts the whole archive into dir; returns each member's status by output name.
std::map<std::string, uint16_t> ExtractArchive(const TempDir& dir, const std::vector<uint8_t>& archive) {
    dir.Write("R.ZIP", archive);
    std::map<std::string, uint16_t> statuses;
    Engine e;
    EngineInit(e);
    OpenArchive(e, PathString(dir.File("R.ZIP")));
    EXPECT_EQ(e.StatusCode, 0);
    SetFlags(e, ofRestorePaths);
    SetOutputBasePath(e, PathString(dir.Path()));
    const std::string base(e.OutputBasePath.View());
    SetOnEntryDone(e, [&](const CentralHeader&, const PathString& name, uint16_t status) {
        statuses[std::string(name.View().substr(base.size()))] = status;
        return true;
    });
    SpecList specs;
    InitSpecList(specs);
    ExtractAll(e, specs);
    EXPECT_EQ(e.StatusCode, 0);
    CloseArchive(e);
    EXPECT_EQ(HeapBlocksInUse(), 0u);
    return statuses;
}

// F1.TXT to F4.TXT (built in steps: g++ 12 at -O3 warns falsely on "F" + string).
std::string FactorName(int factor) {
    std::string name(1, 'F');
    name += std::to_string(factor);
    name += ".TXT";
    return name;
}

TEST(ExpandInEngine, EveryFactorExtractsWithItsCrc) {
    std::mt19937 rng(1993);
    std::vector<uint8_t> text;
    while (text.size() < 150000) {
        std::string line = "line " + std::to_string(rng() % 5000) + " of a reduced member\r\n";
        text.insert(text.end(), line.begin(), line.end());
        if (rng() % 7 == 0) text.insert(text.end(), rng() % 300, static_cast<uint8_t>(0x90));
    }
    ArchiveBuilder builder;
    for (int factor = 1; factor <= 4; ++factor) builder.Add(Reduced(FactorName(factor), factor, text));
    TempDir dir;
    std::map<std::string, uint16_t> statuses = ExtractArchive(dir, builder.Build());
    ASSERT_EQ(statuses.size(), 4u);
    for (int factor = 1; factor <= 4; ++factor) {
        const std::string name = FactorName(factor);
        EXPECT_EQ(statuses[name], 0) << name;
        EXPECT_TRUE(ReadFileBytes(dir.File(name)) == text) << name;
    }
}

TEST(ExpandInEngine, PositionsBeforeAMembersStartAreZerosNotTheLastMembersBytes) {
    // The first member fills the window with 0xAA; the second starts with a match
    // 4096 bytes back, before its own start.
    std::vector<uint8_t> filler(20000, 0xAA);
    Member second;
    second.Name = "SECOND.BIN";
    second.Method = 5;
    second.Data = testing::CodeIntermediate({144, 0xF1, 0xFF, 'x'}, testing::FollowerSetList{});
    second.Uncompressed = {0, 0, 0, 0, 'x'};
    TempDir dir;
    std::map<std::string, uint16_t> statuses =
        ExtractArchive(dir, ArchiveBuilder().Add(Reduced("FIRST.BIN", 4, filler)).Add(second).Build());
    EXPECT_EQ(statuses["FIRST.BIN"], 0);
    EXPECT_EQ(statuses["SECOND.BIN"], 0);
    EXPECT_EQ(ReadFileBytes(dir.File("SECOND.BIN")), second.Uncompressed);
}

TEST(ExpandInEngine, DataTheDecoderRefusesIsJudgedByTheCrc) {
    // A follower count of 33 ends the member with nothing written: the CRC of the
    // member's real bytes then fails; the empty file stays, as after any bad CRC.
    testing::BitWriter w;
    w.Put(33, 6);
    for (int i = 0; i < 33 * 8 + 255 * 6 + 64; ++i) w.PutBit(0);
    Member bad;
    bad.Name = "BAD.TXT";
    bad.Method = 2;
    bad.Data = w.Bytes();
    bad.Uncompressed = testing::Bytes("what it stood for");
    TempDir dir;
    std::map<std::string, uint16_t> statuses =
        ExtractArchive(dir, ArchiveBuilder().Add(bad).Add(Reduced("GOOD.TXT", 3, testing::Bytes("after it"))).Build());
    EXPECT_EQ(statuses["BAD.TXT"], ecBadCrc + EntryClass);
    EXPECT_TRUE(testing::FileExists(dir.File("BAD.TXT")));
    EXPECT_TRUE(ReadFileBytes(dir.File("BAD.TXT")).empty());
    EXPECT_EQ(statuses["GOOD.TXT"], 0);
    EXPECT_EQ(ReadFileBytes(dir.File("GOOD.TXT")), testing::Bytes("after it"));
}

TEST(ExpandInEngine, ARefusedProgressEndsOnceTheBufferedInputIsUsed) {
    // Noise does not shrink, so the packed data fills many input buffers.
    std::mt19937 rng(7);
    std::vector<uint8_t> data(200000);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> packed = testing::ReduceEncode(data, 2);
    ASSERT_GT(packed.size(), 3u * 4096);
    testing::DecodeOptions refuse;
    refuse.Method = 3;
    refuse.UncompressedSize = static_cast<uint32_t>(data.size());
    refuse.ProgressAnswer = [](std::size_t) { return false; };
    testing::DecodeRun run = testing::RunDecoder(DecodeMember, packed, refuse);
    EXPECT_EQ(run.HeapBlocksAfter, 0u);
    EXPECT_EQ(run.Status, ecUserAbort);
    ASSERT_FALSE(run.Output.empty());
    EXPECT_LT(run.Output.size(), data.size());
    EXPECT_TRUE(std::equal(run.Output.begin(), run.Output.end(), data.begin())) << "what was written is exact";
    // Every flush after the refusal asks the hook again.
    EXPECT_EQ(run.Progress.size(), run.Output.size() / 8193);
}

}  // namespace
}  // namespace drelvan
