// The codec's ExpandDecoder against the engine's Expand, which it replaces: for the
// same member data both must write the same bytes, end with the same status and leave
// the input at the same place (bytes fetched, bits held, end of input seen). The codec
// runs on a buffer (quick and plain path, whole and in pieces) and in the engine
// through DecodeMember, where the progress calls, the CRC and the heap count too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "codec/member_decoder.h"
#include "engine/decoders/decoders.h"
#include "engine/engine_state.h"
#include "engine/member_io.h"
#include "fixtures/archive_builder.h"
#include "fixtures/bit_writer.h"
#include "fixtures/codec_run.h"
#include "fixtures/decoder_harness.h"
#include "fixtures/differential.h"
#include "fixtures/reduce_encoder.h"
#include "fixtures/temp_dir.h"
#include "support/heap.h"
#include "support/platform.h"

namespace drelvan {
namespace {

using testing::DecodeOptions;
using testing::DecodeRun;

// Byte value that opens a sequence in the intermediate stream. A zero after it stands for one
// output byte, and a nonzero byte after it starts a match.
constexpr uint8_t kEsc = 144;

// A decoder run in the engine as the extraction driver runs it, with where it left
// the input: bytes taken from the member's data and bits of them not used.
struct EngineRun {
    DecodeRun Run;
    // Fetched and BitsLeft together fix the exact bit at which a decoder stopped: 12 bytes fetched
    // with 5 bits left means 91 bits were used. Two decoders can agree on the bytes and still
    // differ in the bits.
    int64_t Fetched = 0;
    unsigned BitsLeft = 0;
};

// Builds a fresh engine, folder and pair of buffers for each call, so nothing carries over from
// one decoder to the next and a difference in the results comes from the decoder passed in.
EngineRun RunOnEngine(void (*decoder)(Engine&), const std::vector<uint8_t>& data, const DecodeOptions& options) {
    testing::TempDir dir;
    dir.Write("member.bin", data);
    Engine e;
    EngineInit(e);
    EngineRun result;
    std::size_t calls = 0;
    // Records each call before answering it, so a refused call is in the list too. The lambda
    // holds references to locals of this function, so the engine must not outlive them. Without a
    // ProgressAnswer every call is accepted.
    e.OnProgress = [&](uint32_t done, uint32_t total) {
        result.Run.Progress.emplace_back(done, total);
        const bool answer = options.ProgressAnswer ? options.ProgressAnswer(calls) : true;
        ++calls;
        return answer;
    };
    EXPECT_EQ(OpenForRead(e.ArchiveFile, dir.File("member.bin")), 0);
    e.CurrentHeader.Method = options.Method;
    e.CurrentHeader.UncompressedSize = options.UncompressedSize;
    // A test may claim a size that differs from the data; otherwise the claim is the real length
    // of the file.
    e.CurrentHeader.CompressedSize = options.CompressedSize.value_or(static_cast<uint32_t>(data.size()));
    ResetMemberIo(e);
    // Both buffers are allocated before the heap count and the request limit below, so neither is
    // charged to the decoder.
    HeapBlock<uint8_t> window(kOutWindowSize);
    HeapBlock<uint8_t> input(kInBufferSize);
    e.OutWindow = window.Get();
    e.InBuffer = input.Get();
    EXPECT_EQ(CreateOrTruncate(e.OutputFile, dir.File("out.bin")), 0);

    const std::size_t blocksBefore = HeapBlocksInUse();
    if (options.HeapRequests) SetHeapRequestLimit(*options.HeapRequests);
    decoder(e);
    // Lifts the limit as soon as the decoder returns, so that the flush and the file reading below
    // can allocate again.
    SetHeapRequestLimit(std::nullopt);
    result.Run.HeapBlocksAfter = HeapBlocksInUse() - blocksBefore;
    // The decoder may leave its last bytes in the window. They are written only when the status is
    // 0, and this must come before the output file is closed and read back.
    if (e.OutIndex > 0 && e.StatusCode == 0) FlushOutput(e);
    CloseFile(e.OutputFile);

    int64_t position = 0;
    FilePosition(e.ArchiveFile, position);
    // InIndex counts from 1, so InIndex - 1 bytes of the buffer have been taken. With InCount 100,
    // InIndex 41 and the file at 100, 60 bytes are unread and 40 were fetched. An index further
    // past the end counts as nothing unread.
    const int64_t unread = e.InIndex - 1 <= e.InCount ? e.InCount - (e.InIndex - 1) : 0;
    result.Fetched = position - unread;
    result.BitsLeft = e.BitsLeft;
    CloseFile(e.ArchiveFile);
    result.Run.Status = e.StatusCode;
    // The engine keeps the running CRC inverted; the complement is the finished value.
    result.Run.Crc = ~e.RunningCrc;
    result.Run.BytesOut = e.BytesOut;
    result.Run.InputExhausted = e.InputExhausted;
    result.Run.Output = testing::ReadFileBytes(dir.File("out.bin"));
    return result;
}

// The old decoder against the codec in the engine, and, where the data is what the
// member holds and nothing refuses, against the codec on a buffer in every way.
void ExpectEquivalent(const std::vector<uint8_t>& data, const DecodeOptions& options, const std::string& what) {
    // The result of Expand is the reference for everything below, both for the engine run and for
    // the runs on a buffer.
    const EngineRun old = RunOnEngine(Expand, data, options);
    const EngineRun now = RunOnEngine(DecodeMember, data, options);
    EXPECT_EQ(now.Run.Status, old.Run.Status) << what;
    EXPECT_TRUE(now.Run.Output == old.Run.Output) << what << ": the bytes differ";
    EXPECT_EQ(now.Run.Crc, old.Run.Crc) << what;
    EXPECT_EQ(now.Run.BytesOut, old.Run.BytesOut) << what;
    EXPECT_EQ(now.Run.InputExhausted, old.Run.InputExhausted) << what;
    EXPECT_EQ(now.Run.Progress, old.Run.Progress) << what;
    EXPECT_EQ(now.Run.HeapBlocksAfter, old.Run.HeapBlocksAfter) << what;
    EXPECT_EQ(now.Fetched, old.Fetched) << what;
    // A claimed compressed size or a progress answer exists only in the engine run and has no
    // counterpart in the buffer runs, so such cases end here. A heap limit does carry over and is
    // passed on below.
    if (options.CompressedSize || options.ProgressAnswer) return;

    const codec::MemberParams params{options.Method, 0, options.UncompressedSize};
    const auto expectSame = [&](const testing::CodecRunOptions& how, const char* way) {
        const testing::CodecRunResult run = testing::RunCodec(params, data, how);
        // Only two engine outcomes have a codec status here. Any other would be mapped to
        // StreamEnd, which is why the next check insists that the old status is one of the two.
        const codec::CodecStatus status =
            old.Run.Status == dos::kInsufficientMemory ? codec::CodecStatus::NoMemory : codec::CodecStatus::StreamEnd;
        EXPECT_TRUE(old.Run.Status == 0 || old.Run.Status == dos::kInsufficientMemory) << what;
        EXPECT_EQ(run.Status, status) << what << ", " << way;
        EXPECT_TRUE(run.Output == old.Run.Output) << what << ", " << way << ": the bytes differ";
        EXPECT_EQ(run.BytesOut, old.Run.BytesOut) << what << ", " << way;
        EXPECT_EQ(static_cast<int64_t>(run.InputFetched), old.Fetched) << what << ", " << way;
        EXPECT_EQ(run.BitsHeld, old.BitsLeft) << what << ", " << way;
        EXPECT_EQ(run.Exhausted, old.Run.InputExhausted) << what << ", " << way;
        EXPECT_EQ(run.HeapBlocksLeft, 0u) << what << ", " << way;
    };
    testing::CodecRunOptions how;
    if (options.HeapRequests) how.HeapRequests = options.HeapRequests;
    expectSame(how, "quick");
    // The same options object is changed step by step, so the order matters: the path set here
    // still holds for the run in pieces, and the pieces and rooms set there still hold when the
    // path goes back to Quick.
    how.Path = codec::DecodePath::Plain;
    expectSame(how, "plain");
    how.Pieces = {1, 700, 13, 4096, 5, 48};
    how.Rooms = {8193, 1, 5000, 77};
    expectSame(how, "plain in pieces");
    how.Path = codec::DecodePath::Quick;
    expectSame(how, "quick in pieces");
    // Single-byte steps are slow, so only small inputs with small outputs get this run.
    if (data.size() < 2048 && old.Run.Output.size() < 20000) {
        how.Pieces = {1};
        how.Rooms = {1};
        expectSame(how, "quick, one byte at a time");
    }
}

// Factors 1 to 4 become methods 2 to 5, the same range the corpus test selects.
DecodeOptions Reduced(int factor, uint32_t size) {
    DecodeOptions o;
    o.Method = static_cast<uint16_t>(factor + 1);
    o.UncompressedSize = size;
    return o;
}

// The output sizes at which each escape sequence of the stream starts and ends, and
// its matches' midpoints, as the upper layer writes them; and the stream's total.
std::vector<uint32_t> SequenceBoundaries(const std::vector<uint8_t>& intermediate, int factor) {
    // The low bits of the byte after the escape hold the length: 7 bits at factor 1 (0x7F), down
    // to 4 bits at factor 4 (0x0F). The remaining bits do not affect the output size.
    const unsigned mask = 0x7Fu >> (factor - 1);
    std::vector<uint32_t> sizes;
    uint32_t out = 0;
    for (std::size_t i = 0; i < intermediate.size(); ++i) {
        if (intermediate[i] != kEsc) {
            ++out;
            continue;
        }
        sizes.push_back(out);
        if (++i >= intermediate.size()) break;
        const uint8_t m = intermediate[i];
        if (m == 0) {
            ++out;
            continue;
        }
        unsigned length = m & mask;
        // A length field with all bits set is continued in one more byte. At factor 1, the bytes
        // 144, 0x7F, 0x05 give 127 + 5 = 132, and so a match of 135 bytes.
        if (length == mask && ++i < intermediate.size()) length += intermediate[i];
        // Steps onto the last byte of the sequence, which has no effect on the size; the loop's
        // own increment then passes it.
        ++i;
        sizes.push_back(out + 1);
        // For a match starting at output 10 with length 4, thus 7 bytes, the sizes are 10, 11, 13,
        // 16 and 17: before it, one byte in, the middle, one byte short and complete.
        sizes.push_back(out + (length + 3) / 2);
        out += length + 3;
        sizes.push_back(out - 1);
        sizes.push_back(out);
    }
    // The total and the total plus one must stay the last two entries, since the encoder test
    // keeps them by position.
    sizes.push_back(out);
    sizes.push_back(out + 1);
    return sizes;
}

TEST(ExpandEquivalence, HandBuiltStreamsOfEveryKind) {
    std::vector<std::pair<std::vector<uint8_t>, std::string>> streams;
    // Writes the sets from 255 down to 0, each as a 6-bit count and its 8-bit followers. Sets not
    // given get a count of 0, so empty sets alone take 256 * 6 bits, or 192 bytes.
    auto sets = [](const std::map<int, std::vector<uint8_t>>& given) {
        testing::BitWriter w;
        for (int s = 255; s >= 0; --s) {
            auto it = given.find(s);
            w.Put(it == given.end() ? 0 : static_cast<uint32_t>(it->second.size()), 6);
            if (it != given.end()) {
                for (uint8_t f : it->second) w.Put(f, 8);
            }
        }
        return w;
    };
    streams.push_back({{}, "no data"});
    streams.push_back({sets({}).Bytes(), "empty sets only"});
    {
        testing::BitWriter w = sets({{255, {'X', 'Y'}}, {0, {'Q'}}});
        // Set 0 applies first: flag 0 and index 0 give 'Q'. The set of 'Q' is empty, so 0xFF
        // follows as 8 plain bits without a flag. Set 255 then applies, and flag 0 with index 1
        // gives 'Y'.
        w.Put(0, 1).Put(0, 1).Put(0xFF, 8).Put(0, 1).Put(1, 1);
        streams.push_back({w.Bytes(), "followers of set 0 and 255"});
    }
    {
        testing::BitWriter w = sets({{0, {'f', 'g', 'h'}}});
        // Flag 1 brings a plain zero byte, so set 0 applies again. Its three followers have
        // indices 0 to 2, and the 2-bit index 3 points just past them.
        w.Put(1, 1).Put(0, 8).Put(0, 1).Put(3, 2);
        streams.push_back({w.Bytes(), "an index at the count"});
    }
    for (int count : {33, 63}) {
        testing::BitWriter w;
        w.Put(static_cast<uint32_t>(count), 6);
        // The bits cover the followers of set 255 and 400 more. The 255 counts still due would
        // need 1530 bits, so the input ends inside the sets.
        for (int i = 0; i < count * 8 + 400; ++i) w.PutBit(static_cast<uint32_t>(i % 3 == 0));
        streams.push_back({w.Bytes(), "a count of " + std::to_string(count)});
    }
    // After 0x7F a length byte is due at every factor, and after 0x05 or 0x01 the final byte of
    // the match. The last ending, with a zero, is a complete sequence.
    for (const std::vector<uint8_t>& ending :
         std::vector<std::vector<uint8_t>>{{kEsc}, {kEsc, 0x7F}, {kEsc, 0x7F, 0x05}, {kEsc, 0x01}, {kEsc, 0}}) {
        testing::BitWriter w = sets({});
        for (uint8_t b : std::vector<uint8_t>{'x', kEsc, 0x03, 0x04, 'y'}) w.Put(b, 8);
        for (uint8_t b : ending) w.Put(b, 8);
        streams.push_back({w.Bytes(), "an open sequence of " + std::to_string(ending.size())});
    }
    for (const auto& [data, what] : streams) {
        for (int factor = 1; factor <= 4; ++factor) {
            // In the streams with an ending, 'x', a match of 6 and 'y' make 8 bytes. Size 5
            // therefore stops inside the match, 9 reaches into the ending and 1000 asks for more
            // than the stream holds.
            for (uint32_t size : {0u, 1u, 2u, 5u, 9u, 1000u}) {
                ExpectEquivalent(data, Reduced(factor, size), what + ", factor " + std::to_string(factor));
            }
        }
    }
}

TEST(ExpandEquivalence, EncoderStreamsEndingAtAndInsideEverySequence) {
    for (int factor = 1; factor <= 4; ++factor) {
        const std::vector<uint8_t> data = testing::MixedSample(6000, static_cast<uint32_t>(factor));
        const std::vector<uint8_t> intermediate = testing::ReduceIntermediate(data, factor);
        const std::vector<uint8_t> packed =
            testing::CodeIntermediate(intermediate, testing::ChooseFollowerSets(intermediate));
        std::vector<uint32_t> sizes = SequenceBoundaries(intermediate, factor);
        ASSERT_GT(sizes.size(), 40u);
        std::mt19937 rng(static_cast<uint32_t>(factor));
        // Leaves the last two entries in place. The generator is seeded with the factor, so a
        // failing size comes up again on the next run.
        std::shuffle(sizes.begin(), sizes.end() - 2, rng);
        sizes.erase(sizes.begin() + 40, sizes.end() - 2);  // the total and one more stay
        for (uint32_t size : sizes) {
            ExpectEquivalent(packed, Reduced(factor, size), "factor " + std::to_string(factor) + ", size " +
                                                                std::to_string(size));
        }
        // Cut streams: the input ends inside the sets and inside the bytes.
        for (std::size_t keep : {std::size_t{10}, std::size_t{200}, packed.size() / 2, packed.size() - 1}) {
            // Ten bytes are 80 bits, far fewer than the 1536 that the counts alone take, so the
            // shortest cut always ends inside the sets.
            const std::vector<uint8_t> cut(packed.begin(), packed.begin() + static_cast<long>(keep));
            ExpectEquivalent(cut, Reduced(factor, static_cast<uint32_t>(data.size())),
                             "cut to " + std::to_string(keep));
        }
    }
}

TEST(ExpandEquivalence, LargeMembersAcrossManyRefillsAndFlushes) {
    const std::vector<uint8_t> data = testing::MixedSample(400000, 99);
    for (int factor = 1; factor <= 4; ++factor) {
        const std::vector<uint8_t> packed = testing::ReduceEncode(data, factor);
        ExpectEquivalent(packed, Reduced(factor, static_cast<uint32_t>(data.size())), "whole");
        DecodeOptions claimsMore = Reduced(factor, static_cast<uint32_t>(data.size()) + 50);
        // The claim exceeds the file by 1000 bytes, so the file runs out before the claimed size
        // does. Setting it also limits the comparison to the two engine runs.
        claimsMore.CompressedSize = static_cast<uint32_t>(packed.size() + 1000);
        ExpectEquivalent(packed, claimsMore, "compressed size beyond the file");
        for (std::size_t refusedAt : {std::size_t{0}, std::size_t{3}}) {
            DecodeOptions refuse = Reduced(factor, static_cast<uint32_t>(data.size()));
            // With refusedAt 0 the first call is refused; with 3, calls 0 to 2 are accepted and
            // later ones refused.
            refuse.ProgressAnswer = [refusedAt](std::size_t call) { return call < refusedAt; };
            ExpectEquivalent(packed, refuse, "progress refused at call " + std::to_string(refusedAt));
        }
    }
}

TEST(ExpandEquivalence, NoMemoryForTheSets) {
    const std::vector<uint8_t> packed = testing::ReduceEncode(testing::Bytes("abcabcabc"), 2);
    DecodeOptions none = Reduced(2, 9);
    // Zero is a set value and allows no request at all, unlike an empty option, which means no
    // limit.
    none.HeapRequests = 0;
    ExpectEquivalent(packed, none, "no heap");
    // With neither memory nor input, both decoders must still report the same one of the two
    // conditions.
    ExpectEquivalent({}, none, "no heap, no data");
}

TEST(ExpandEquivalence, RandomAndMutatedStreams) {
    // The fixed seed makes every run draw the same streams; adding or removing a draw changes all
    // that follow.
    std::mt19937 rng(2027);
    const std::vector<uint8_t> data = testing::MixedSample(20000, 5);
    for (int factor = 1; factor <= 4; ++factor) {
        const std::vector<uint8_t> packed = testing::ReduceEncode(data, factor);
        const auto mutations = testing::Mutations(packed, static_cast<uint32_t>(factor), 25);
        for (std::size_t k = 0; k < mutations.size(); ++k) {
            ExpectEquivalent(mutations[k], Reduced(factor, static_cast<uint32_t>(data.size())),
                             "mutation " + std::to_string(k) + ", factor " + std::to_string(factor));
        }
    }
    for (int round = 0; round < 60; ++round) {
        std::vector<uint8_t> bytes(rng() % 1500);
        // About half of the bytes are 0 to 3 and so mostly zero bits, which favours small follower
        // counts; the rest take any value.
        for (auto& b : bytes) b = static_cast<uint8_t>(rng() % 2 ? rng() % 4 : rng());
        const int factor = 1 + static_cast<int>(rng() % 4);
        ExpectEquivalent(bytes, Reduced(factor, static_cast<uint32_t>(rng() % 30000)),
                         "random round " + std::to_string(round));
    }
}

TEST(ExpandEquivalence, CorpusMembersWholeAndDamaged) {
    const std::string corpus = testing::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "the corpus folder ../shared/corpus is absent";
    int reduced = 0;
    for (const char* name : {"REDUCE1.ZIP", "REDUCE2.ZIP", "REDUCE3.ZIP", "REDUCE4.ZIP"}) {
        const auto members = testing::LocalMembers(testing::ReadFileBytes(corpus + "/" + name));
        for (const testing::RawMember& m : members) {
            if (m.Method < 2 || m.Method > 5) continue;
            ++reduced;
            DecodeOptions options;
            options.Method = m.Method;
            options.UncompressedSize = m.UncompressedSize;
            const std::string what = std::string(name) + " " + m.Name;
            ExpectEquivalent(m.Data, options, what);
            // Every mutation costs at least six decoder runs; members above 100000 bytes pass 4
            // here where smaller ones pass 10.
            const auto mutations = testing::Mutations(m.Data, m.Crc, m.Data.size() > 100000 ? 4 : 10);
            for (std::size_t k = 0; k < mutations.size(); ++k) {
                ExpectEquivalent(mutations[k], options, what + ", mutation " + std::to_string(k));
            }
        }
    }
    // Without this, a corpus folder holding no reduced members would pass with nothing compared.
    EXPECT_GT(reduced, 0) << "no reduced member found in the corpus";
}

}  // namespace
}  // namespace drelvan
