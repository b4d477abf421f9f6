// The codec's ExplodeDecoder against the engine's Explode and ExplodeLinear on the
// same inputs: encoder streams of every variant, token streams at the edges, corpus
// members whole and damaged, and random streams. Both ways of the codec must give
// what the engine's decoders give: the same bytes, status, output count and input
// position (bytes taken, bits held, input exhausted). Through the engine's member
// I/O, DecodeMember must agree with Explode in progress calls, refusals and memory
// shortage too.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/member_decoder.h"
#include "engine/decoders/decoders.h"
#include "engine/decoders/explode.h"
#include "engine/member_io.h"
#include "fixtures/codec_run.h"
#include "fixtures/differential.h"
#include "fixtures/implode_encoder.h"
#include "fixtures/temp_dir.h"
#include "support/heap.h"
#include "support/platform.h"

namespace drelvan {
namespace {

using codec::CodecStatus;

// What a caller of either decoder can see of one member.
struct Seen {
    // Read back from the output file for the engine and taken from memory for the codec, so only
    // bytes that really left the decoder count.
    std::vector<uint8_t> Output;
    // Only StreamEnd and NoMemory come from the engine's side; a codec run that reports anything
    // else differs and fails.
    CodecStatus Status = CodecStatus::StreamEnd;
    int64_t BytesOut = 0;
    std::size_t Fetched = 0;  // compressed bytes taken
    unsigned BitsHeld = 0;    // bits of those not used
    bool Exhausted = false;
};

// An engine decoder on data read from a file, as the extraction driver runs it.
Seen RunEngine(void (*decoder)(Engine&), const testing::TempDir& dir, const std::vector<uint8_t>& data,
               uint16_t flags, uint32_t size, std::optional<std::size_t> heapRequests = std::nullopt) {
    // One folder serves many runs: the input is written anew each time, and the output file is
    // truncated so that bytes of a longer earlier run can't remain.
    dir.Write("member.bin", data);
    Engine e;
    EngineInit(e);
    EXPECT_EQ(OpenForRead(e.ArchiveFile, dir.File("member.bin")), 0);
    EXPECT_EQ(CreateOrTruncate(e.OutputFile, dir.File("out.bin")), 0);
    e.CurrentHeader.Method = 6;
    e.CurrentHeader.Flags = flags;
    e.CurrentHeader.UncompressedSize = size;
    e.CurrentHeader.CompressedSize = static_cast<uint32_t>(data.size());
    ResetMemberIo(e);
    HeapBlock<uint8_t> window(kOutWindowSize);
    HeapBlock<uint8_t> input(kInBufferSize);
    e.OutWindow = window.Get();
    e.InBuffer = input.Get();
    // The limit is set after the window and the input buffer exist, so it counts only the
    // decoder's own requests. It is lifted right after the call, or it would reach into later
    // runs.
    if (heapRequests) SetHeapRequestLimit(*heapRequests);
    decoder(e);
    SetHeapRequestLimit(std::nullopt);
    // The decoder may return with its last bytes still in the window, and they are written here.
    // After a failed run they are not, so Output then holds only what was flushed during decoding.
    if (e.OutIndex > 0 && e.StatusCode == 0) FlushOutput(e);
    CloseFile(e.OutputFile);
    CloseFile(e.ArchiveFile);

    Seen seen;
    seen.Output = testing::ReadFileBytes(dir.File("out.bin"));
    EXPECT_TRUE(e.StatusCode == 0 || e.StatusCode == dos::kInsufficientMemory) << e.StatusCode;
    // Any status other than these two has already failed the expectation above; it would be
    // recorded as NoMemory here.
    seen.Status = e.StatusCode == 0 ? CodecStatus::StreamEnd : CodecStatus::NoMemory;
    seen.BytesOut = e.BytesOut;
    // BytesLeft is the part of the member not yet read from the file, so this is what has passed
    // into the input buffer.
    const int64_t read = static_cast<int64_t>(data.size()) - e.BytesLeft;
    // InIndex counts from 1 and names the next byte to take. With InCount 100 and InIndex 41, 40
    // bytes are used and 60 are not; with InIndex 101 none are left. An index further on would
    // give a negative count, hence the 0.
    const int64_t unused = e.InIndex - 1 <= e.InCount ? e.InCount - (e.InIndex - 1) : 0;
    seen.Fetched = static_cast<std::size_t>(read - unused);
    // Whole bytes are counted as taken even when some of their bits are still waiting, so Fetched
    // and BitsHeld give the exact bit position only together.
    seen.BitsHeld = e.BitsLeft;
    seen.Exhausted = e.InputExhausted;
    return seen;
}

// Decodes from memory, without an Engine or files, and puts the result into the same Seen as
// RunEngine, so that the two can be compared field by field.
Seen RunCodecWay(codec::DecodePath path, const std::vector<uint8_t>& data, uint16_t flags, uint32_t size,
                 std::optional<std::size_t> heapRequests = std::nullopt) {
    testing::CodecRunOptions options;
    options.Path = path;
    options.HeapRequests = heapRequests;
    const testing::CodecRunResult run =
        testing::RunCodec(codec::MemberParams{codec::kMethodImploded, flags, size}, data, options);
    // Holds for every outcome, a run that ended for lack of memory included: the codec must give
    // back what it had obtained before the refusal.
    EXPECT_EQ(run.HeapBlocksLeft, 0u);
    Seen seen;
    seen.Output = run.Output;
    seen.Status = run.Status;
    seen.BytesOut = run.BytesOut;
    seen.Fetched = run.InputFetched;
    seen.BitsHeld = run.BitsHeld;
    seen.Exhausted = run.Exhausted;
    return seen;
}

// None of the checks stops the test, so one difference shows all the fields it touches. The sizes
// are compared apart from the bytes because the byte comparison only says that they differ and
// prints no buffers.
void ExpectSame(const Seen& engine, const Seen& codec, const char* what) {
    EXPECT_EQ(codec.Status, engine.Status) << what;
    EXPECT_EQ(codec.BytesOut, engine.BytesOut) << what;
    EXPECT_EQ(codec.Output.size(), engine.Output.size()) << what;
    EXPECT_TRUE(codec.Output == engine.Output) << what << ": the bytes differ";
    EXPECT_EQ(codec.Fetched, engine.Fetched) << what;
    EXPECT_EQ(codec.BitsHeld, engine.BitsHeld) << what;
    EXPECT_EQ(codec.Exhausted, engine.Exhausted) << what;
}

// Every way of both: the engine's two decoders and the codec's two paths.
Seen ExpectAllAgree(const testing::TempDir& dir, const std::vector<uint8_t>& data, uint16_t flags, uint32_t size,
                    std::optional<std::size_t> heapRequests = std::nullopt) {
    // Explode's result is the reference for the other three runs and is returned, so that a caller
    // can also hold it against known data. Agreement alone would not show that the bytes are
    // right.
    const Seen engine = RunEngine(Explode, dir, data, flags, size, heapRequests);
    ExpectSame(engine, RunEngine(ExplodeLinear, dir, data, flags, size, heapRequests), "ExplodeLinear");
    ExpectSame(engine, RunCodecWay(codec::DecodePath::Quick, data, flags, size, heapRequests), "codec, quick");
    ExpectSame(engine, RunCodecWay(codec::DecodePath::Plain, data, flags, size, heapRequests), "codec, plain");
    return engine;
}

// Bit value 2 selects the 8192-byte window instead of 4096, and bit value 4 the variant with coded
// literals. These four values are every combination of the two.
constexpr uint16_t kFlagSets[] = {0, 2, 4, 6};

TEST(ExplodeEquivalence, EncoderStreamsOfEveryVariantWholeDamagedAndCut) {
    testing::TempDir dir;
    const std::vector<uint8_t> data = testing::MixedSample(70000, 31);
    uint32_t seed = 1;
    for (uint16_t flags : kFlagSets) {
        SCOPED_TRACE(flags);
        const bool large = (flags & 2) != 0;
        const bool literal = (flags & 4) != 0;
        const std::vector<uint8_t> packed = testing::ImplodeEncode(data, large, literal);
        const auto size = static_cast<uint32_t>(data.size());
        // Ties the four agreeing decoders to the original data; without this they could all be
        // wrong in the same way.
        EXPECT_TRUE(ExpectAllAgree(dir, packed, flags, size).Output == data);
        // Sizes short of the data, beyond it, and zero.
        for (uint32_t other : {0u, 1u, 8193u, size - 1, size + 20000}) ExpectAllAgree(dir, packed, flags, other);
        // The seed moves on with each flag set, so each variant is damaged differently, yet every
        // run of the test repeats the same damage.
        const auto damaged = testing::Mutations(packed, seed++, 30);
        for (std::size_t i = 0; i < damaged.size(); ++i) {
            SCOPED_TRACE(i);
            // Damaged data has no expected output; the decoders only have to agree on whatever
            // they make of it.
            ExpectAllAgree(dir, damaged[i], flags, size);
        }
        // Pieces of input and room on some of them.
        const codec::MemberParams params{codec::kMethodImploded, flags, size};
        // The seed has already moved on past the one used for the mutations.
        testing::ExpectSameCodecRuns(params, packed, seed);
        for (std::size_t i = 0; i < damaged.size(); i += 5) testing::ExpectSameCodecRuns(params, damaged[i], seed + 7);
    }
}

// Builds streams token by token, which reaches distances and lengths that an encoder working on
// sample data need not choose.
TEST(ExplodeEquivalence, TokenStreamsAtTheEdges) {
    testing::TempDir dir;
    std::mt19937 rng(3);
    using testing::ImplodeToken;
    for (uint16_t flags : kFlagSets) {
        SCOPED_TRACE(flags);
        const bool large = (flags & 2) != 0;
        const bool literal = (flags & 4) != 0;
        const auto window = static_cast<uint16_t>(large ? 8192 : 4096);
        const auto minMatch = static_cast<uint16_t>(testing::ImplodeMinMatch(literal));
        const auto maxMatch = static_cast<uint16_t>(testing::ImplodeMaxMatch(literal));
        // In the first case one byte is out when Match(6, 8) starts, so it copies from positions
        // -5 to 2: five lie before the output, one is the 'A', and the last two are bytes the
        // match itself has just written.
        std::vector<std::vector<ImplodeToken>> cases;
        // Matches before the start, at the farthest distance, the longest at distance 1.
        cases.push_back({ImplodeToken::Lit('A'), ImplodeToken::Match(6, 8), ImplodeToken::Match(window, maxMatch),
                         ImplodeToken::Lit('B'), ImplodeToken::Match(1, maxMatch)});
        // Overlaps at every short distance and copies across the flush and the wrap.
        std::vector<ImplodeToken> mixed;
        // Thirty literals come first, so the short distances below, at most 20, always point at
        // bytes already produced. The long ones may still reach before the start.
        for (int i = 0; i < 30; ++i) mixed.push_back(ImplodeToken::Lit(static_cast<uint8_t>(rng())));
        for (int i = 0; i < 4000; ++i) {
            // Every third match lies 1 to 20 bytes back, where it often overlaps itself; the
            // others may lie anywhere in the window.
            const auto distance = static_cast<uint16_t>(i % 3 == 0 ? 1 + rng() % 20 : 1 + rng() % window);
            // The + 1 makes the longest match possible too: the remainder runs from 0 to maxMatch
            // - minMatch.
            mixed.push_back(ImplodeToken::Match(distance, static_cast<uint16_t>(minMatch + rng() % (maxMatch - minMatch + 1))));
            // A literal after every other match gives both matches in a row and matches parted by
            // a literal.
            if (i % 2 == 0) mixed.push_back(ImplodeToken::Lit(static_cast<uint8_t>(rng())));
        }
        cases.push_back(mixed);
        cases.push_back({});  // the trees alone
        for (const auto& tokens : cases) {
            const std::vector<uint8_t> packed = testing::ImplodeEncodeTokens(tokens, large, literal);
            // The size is far beyond what the tokens produce, so the end of the input stops this
            // run, and its BytesOut serves below as a size that fits the stream.
            const Seen whole = RunEngine(Explode, dir, packed, flags, 0xFFFFFF);
            // Nothing wanted, a stop near the start, the measured size, and a size the input can't
            // fill.
            for (uint32_t size : {0u, 5u, static_cast<uint32_t>(whole.BytesOut), 0xFFFFFFu}) {
                ExpectAllAgree(dir, packed, flags, size);
            }
            // Cut inside the trees and inside the data.
            for (std::size_t cut : {std::size_t{0}, std::size_t{1}, packed.size() / 3, packed.size() - 1}) {
                // Drops cuts that would not shorten the stream. Were the stream empty,
                // packed.size() - 1 would wrap round to the largest value and be dropped here as
                // well.
                if (cut >= packed.size()) continue;
                ExpectAllAgree(dir, std::vector<uint8_t>(packed.begin(), packed.begin() + static_cast<long>(cut)),
                               flags, 0xFFFFFF);
            }
        }
    }
}

// Flags repeat every 4 rounds and the kind of data every 3, so over 120 rounds each flag set gets
// 10 streams with valid trees and 20 of pure noise.
TEST(ExplodeEquivalence, RandomStreamsOfEveryVariant) {
    testing::TempDir dir;
    std::mt19937 rng(77);
    for (int round = 0; round < 120; ++round) {
        const uint16_t flags = kFlagSets[round % 4];
        SCOPED_TRACE(round);
        std::vector<uint8_t> data(1 + rng() % 6000);
        if (round % 3 == 0) {
            // Valid trees, then noise.
            data = testing::ImplodeEncodeTokens({}, (flags & 2) != 0, (flags & 4) != 0);
            for (std::size_t n = rng() % 6000; n > 0; --n) data.push_back(static_cast<uint8_t>(rng()));
        } else {
            // Here the noise also fills the place of the trees, while in the other branch it
            // begins only after them, where the tokens are read.
            for (auto& b : data) b = static_cast<uint8_t>(rng());
        }
        // Odd rounds are the ones with flags 2 and 6, so these run to the end of the input, while
        // flags 0 and 4 get a size below 40000 that may stop them earlier.
        ExpectAllAgree(dir, data, flags, round % 2 ? 0xFFFFFF : rng() % 40000);
    }
}

TEST(ExplodeEquivalence, MemoryShortageAtEveryRequest) {
    testing::TempDir dir;
    const std::vector<uint8_t> data = testing::MixedSample(20000, 5);
    for (uint16_t flags : kFlagSets) {
        const std::vector<uint8_t> packed = testing::ImplodeEncode(data, (flags & 2) != 0, (flags & 4) != 0);
        // Each limit lets the decoder get one request further than the one before, so the refusal
        // falls on a different allocation each time.
        for (std::size_t requests = 0; requests <= 6; ++requests) {
            SCOPED_TRACE(std::to_string(flags) + " requests " + std::to_string(requests));
            // The quick ways also ask for lookup tables: compare each with its twin.
            const Seen engine = RunEngine(Explode, dir, packed, flags, 20000, requests);
            // The status has to match at every limit, so the codec must get by with as many
            // requests as its twin and give way at the same point.
            ExpectSame(engine, RunCodecWay(codec::DecodePath::Quick, packed, flags, 20000, requests), "quick");
            const Seen linear = RunEngine(ExplodeLinear, dir, packed, flags, 20000, requests);
            ExpectSame(linear, RunCodecWay(codec::DecodePath::Plain, packed, flags, 20000, requests), "plain");
        }
    }
}

TEST(ExplodeEquivalence, CorpusMembersWholeAndDamaged) {
    const std::string corpus = testing::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "the corpus folder ../shared/corpus is absent";
    testing::TempDir dir;
    uint32_t seed = 500;
    for (const char* archive : {"IMPLODE1.ZIP", "IMPLODE2.ZIP", "MIXED.ZIP"}) {
        for (const testing::RawMember& m : testing::LocalMembers(testing::ReadFileBytes(corpus + "/" + archive))) {
            if (m.Method != 6) continue;
            SCOPED_TRACE(std::string(archive) + " " + m.Name);
            // The size comes from the member's header, and the check below holds the output to it;
            // the CRC is not compared in this test.
            const Seen whole = ExpectAllAgree(dir, m.Data, m.Flags, m.UncompressedSize);
            EXPECT_EQ(whole.Output.size(), m.UncompressedSize);
            // Each damaged copy is decoded four times, so members above 100000 bytes get 8 copies
            // instead of 16.
            const auto damaged = testing::Mutations(m.Data, seed++, m.Data.size() > 100000 ? 8 : 16);
            for (std::size_t i = 0; i < damaged.size(); ++i) {
                SCOPED_TRACE(i);
                ExpectAllAgree(dir, damaged[i], m.Flags, m.UncompressedSize);
            }
            // The runs in pieces are left out for the largest members.
            if (m.Data.size() < 200000) {
                testing::ExpectSameCodecRuns(codec::MemberParams{codec::kMethodImploded, m.Flags, m.UncompressedSize},
                                             m.Data, seed);
            }
        }
    }
}

// Through the engine's member I/O: progress calls, refusals and the CRC of
// DecodeMember against Explode.
TEST(ExplodeEquivalence, DecodeMemberAgreesInProgressRefusalsAndShortage) {
    const std::vector<uint8_t> data = testing::MixedSample(120000, 41);
    for (uint16_t flags : kFlagSets) {
        SCOPED_TRACE(flags);
        const std::vector<uint8_t> packed = testing::ImplodeEncode(data, (flags & 2) != 0, (flags & 4) != 0);
        testing::DecodeOptions o;
        o.Method = 6;
        o.Flags = flags;
        o.UncompressedSize = static_cast<uint32_t>(data.size());
        // DecodeMember takes the place of the linear decoder here and runs on the same engine, so
        // progress calls can be compared, which the runs from memory above don't record.
        EXPECT_TRUE(testing::ExpectSameRuns(Explode, DecodeMember, packed, o).Output == data);
        for (std::size_t refusal : {0u, 1u, 5u}) {
            testing::DecodeOptions r = o;
            // Calls count from 0: a refusal of 0 turns down the very first call, and 5 lets calls
            // 0 to 4 pass and turns down the sixth and any after it.
            r.ProgressAnswer = [refusal](std::size_t call) { return call < refusal; };
            testing::ExpectSameRuns(Explode, DecodeMember, packed, r);
        }
        for (std::size_t requests = 0; requests <= 6; ++requests) {
            testing::DecodeOptions h = o;
            h.HeapRequests = requests;
            // Compared with Explode, not ExplodeLinear, because the lookup tables also count
            // against the limit.
            testing::ExpectSameRuns(Explode, DecodeMember, packed, h);
        }
    }
}

}  // namespace
}  // namespace drelvan
