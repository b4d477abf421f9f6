// Imploded members extracted through the whole engine: every variant in one
// archive, history that never leaks from one member into the next, a damaged
// member judged by its CRC while the run goes on, and a refused progress call.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/archive_reader.h"
#include "engine/extraction.h"
#include "engine/member_io.h"
#include "fixtures/archive_builder.h"
#include "fixtures/decoder_harness.h"
#include "fixtures/implode_encoder.h"
#include "fixtures/temp_dir.h"
#include "support/heap.h"

namespace drelvan {
namespace {

using testing::ArchiveBuilder;
using testing::ImplodeToken;
using testing::Member;
using testing::ReadFileBytes;
using testing::TempDir;

Member Imploded(const std::string& name, const std::vector<uint8_t>& bytes, bool large, bool literal) {
    Member m;
    m.Name = name;
    m.Method = 6;
    m.Flags = testing::ImplodeFlags(large, literal);
    m.Uncompressed = bytes;
    m.Data = testing::ImplodeEncode(bytes, large, literal);
    return m;
}

// Extracts all of the archive's members into dir; the status of each, in order.
std::vector<uint16_t> ExtractArchive(const TempDir& dir, const std::vector<uint8_t>& archive) {
    dir.Write("A.ZIP", archive);
    Engine e;
    EngineInit(e);
    OpenArchive(e, PathString(dir.File("A.ZIP")));
    EXPECT_EQ(e.StatusCode, 0);
    SetFlags(e, ofRestorePaths);
    SetOutputBasePath(e, PathString(dir.Path()));
    std::vector<uint16_t> statuses;
    SetOnEntryDone(e, [&](const CentralHeader&, const PathString&, uint16_t status) {
        statuses.push_back(status);
        return true;
    });
    SpecList specs;
    InitSpecList(specs);
    ExtractAll(e, specs);
    EXPECT_EQ(e.StatusCode, 0);
    CloseArchive(e);
    return statuses;
}

std::vector<uint8_t> Noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng() % 7 == 0 ? rng() : 'a' + rng() % 4);
    return v;
}

// V0.BIN to V3.BIN, built up in place (g++ -O3 warns falsely on the chain of +).
std::string VariantFile(int v) {
    std::string name = "V";
    name += std::to_string(v);
    name += ".BIN";
    return name;
}

TEST(ExplodeExtraction, EveryVariantInOneArchive) {
    TempDir dir;
    ArchiveBuilder builder;
    std::vector<std::vector<uint8_t>> contents;
    for (int v = 0; v < 4; ++v) {
        contents.push_back(Noise(20000 + 5000 * static_cast<std::size_t>(v), static_cast<unsigned>(v)));
        builder.Add(Imploded(VariantFile(v), contents.back(), v & 1, v & 2));
    }
    std::vector<uint16_t> statuses = ExtractArchive(dir, builder.Build());
    EXPECT_EQ(statuses, std::vector<uint16_t>(4, 0));
    for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(ReadFileBytes(dir.File(VariantFile(v))), contents[static_cast<std::size_t>(v)])
            << "variant " << v;
    }
    EXPECT_EQ(HeapBlocksInUse(), 0u);
}

TEST(ExplodeExtraction, ReferenceBeforeTheStartReadsZerosNotTheEarlierMember) {
    TempDir dir;
    std::vector<uint8_t> first(9000, 'X');
    // The second member starts with a match 100 bytes back: before its start.
    std::vector<ImplodeToken> tokens = {ImplodeToken::Match(100, 50), ImplodeToken::Lit('y')};
    std::vector<uint8_t> second(50, 0);
    second.push_back('y');
    Member m;
    m.Name = "SECOND.BIN";
    m.Method = 6;
    m.Uncompressed = second;
    m.Data = testing::ImplodeEncodeTokens(tokens, false, false);
    std::vector<uint16_t> statuses =
        ExtractArchive(dir, ArchiveBuilder().Add(Imploded("FIRST.BIN", first, false, false)).Add(m).Build());
    EXPECT_EQ(statuses, (std::vector<uint16_t>{0, 0}));
    EXPECT_EQ(ReadFileBytes(dir.File("FIRST.BIN")), first);
    EXPECT_EQ(ReadFileBytes(dir.File("SECOND.BIN")), second);
}

TEST(ExplodeExtraction, DamagedMemberFailsItsCrcAndTheRunGoesOn) {
    TempDir dir;
    std::vector<uint8_t> bytes = Noise(30000, 8);
    Member bad = Imploded("BAD.BIN", bytes, true, true);
    bad.Data[bad.Data.size() / 2] ^= 0x10;
    std::vector<uint16_t> statuses =
        ExtractArchive(dir, ArchiveBuilder().Add(bad).Add(Imploded("GOOD.BIN", bytes, true, true)).Build());
    EXPECT_EQ(statuses, (std::vector<uint16_t>{ecBadCrc + EntryClass, 0}));
    EXPECT_EQ(ReadFileBytes(dir.File("GOOD.BIN")), bytes);
    EXPECT_EQ(HeapBlocksInUse(), 0u);
}

// After a refusal the input ends once the bytes already buffered are decoded; the
// refusal is the member's status.
TEST(ExplodeExtraction, ProgressRefusalStopsTheMemberWithItsStatus) {
    std::vector<uint8_t> data = Noise(100000, 4);
    for (int v = 0; v < 4; ++v) {
        SCOPED_TRACE(v);
        const bool large = (v & 1) != 0;
        const bool literal = (v & 2) != 0;
        testing::DecodeOptions o;
        o.Method = 6;
        o.Flags = testing::ImplodeFlags(large, literal);
        o.UncompressedSize = static_cast<uint32_t>(data.size());
        o.ProgressAnswer = [](std::size_t) { return false; };
        testing::DecodeRun run = testing::RunDecoder(DecodeMember, testing::ImplodeEncode(data, large, literal), o);
        EXPECT_EQ(run.Status, ecUserAbort);
        EXPECT_LT(run.BytesOut, static_cast<int64_t>(data.size()));
        EXPECT_TRUE(run.InputExhausted);
        ASSERT_FALSE(run.Progress.empty());
        EXPECT_EQ(run.Progress[0].first, 8193u);
        EXPECT_EQ(run.HeapBlocksAfter, 0u);
    }
}

}  // namespace
}  // namespace drelvan
